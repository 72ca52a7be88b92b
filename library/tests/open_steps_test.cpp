// The open steps on the fake backend: openCOM's result codes, the caller's handle, the USB
// model probe with its labels and log lines, openTCP's connect attempts.
#include "fake_platform.h"
#include "support/log.h"
#include "param_names.h"
#include "transport/ports.h"
#include "support/state.h"
#include "test_support.h"

#include "qz4100.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace qz::testing {
namespace {

// Runs openCOM, openUSB and openTCP against a fake platform whose devices, USB list, connect
// results and failures are arranged first, then checks the result code, the handle or socket
// passed by reference, and the calls or log lines left behind. The serial and parallel cases come
// from one table that fixes the complete order of platform calls. The USB tests share a fixture
// that resets the library's global state, because a probe leaves its label there for getModel to
// read and setModel changes what the next probe looks for. A key must therefore be set before the
// probe, and the log closed before its file is read.
constexpr Handle kDeviceHandle = 5;

struct OpenComCase {
    const char *label;
    std::string port;
    // Runs on the fake before the open and arranges which device exists and which step fails.
    std::function<void(FakePlatform &)> setup;
    int code;
    std::vector<std::string> calls; // what the core asked of the platform, in order
};

// PrintedName turns this output into the test's instance name, so labels must be unique and hold
// only letters, digits and underscores, as googletest requires.
void PrintTo(const OpenComCase &c, std::ostream *os) {
    *os << c.label;
}

// Makes a path openable and yields kDeviceHandle for it. With serial set, the handle also counts
// as a serial line, which is what brings in the line settings steps for a name such as ttyUSB0.
// The lpt2 and NULL2 cases set it too, yet expect no such steps, so for those names the port name
// decides and not the handle.
void printable(FakePlatform &f, const std::string &path, bool serial) {
    f.devices[path] = kDeviceHandle;
    if (serial)
        f.serialLines.insert(kDeviceHandle);
}

// The limits are set twice in each open, and the second call is made even when the first is
// refused, as TimeoutsRefused expects.
const std::vector<std::string> kTimeouts = {"setTimeouts", "setTimeouts"};

// Flattens groups of steps into one list, keeping their order: {{open}, kTimeouts, purge} becomes
// the open, two setTimeouts and "purge 5".
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The full order is open, timeouts, purge, then line settings and modem status for serial lines. A
// failing step cuts the list short and adds "close 5", except when the open itself fails, as there
// is nothing to close. The codes don't follow that order: refused timeouts give 5 although they
// come before the settings that give 2 and 3.
std::vector<OpenComCase> openComCases() {
    const std::string open = "open dev:COM3 exclusive";
    // The 5 here and in "close 5" is kDeviceHandle written out, so these strings must change
    // together with it.
    const std::vector<std::string> purge = {"purge 5"};
    const std::vector<std::string> lines = {"getLineSettings", "setLineSettings", "modemStatus"};
    // The working serial port that the failing cases start from; each of them then breaks one
    // thing.
    auto com3 = [](FakePlatform &f) { printable(f, "dev:COM3", true); };
    // Names reach the platform with their case unchanged, as Com3 shows. The last two rows fix the
    // length limit: 123 characters are still tried, while 124 give the same code 1 without any
    // platform call.
    return {
        {"SerialReady", "COM3", com3, 0, concat({{open}, kTimeouts, purge, lines})},
        {"MixedCaseSerial", "Com3", [](FakePlatform &f) { printable(f, "dev:Com3", true); }, 0,
         concat({{"open dev:Com3 exclusive"}, kTimeouts, purge, lines})},
        {"NoDevice", "COM3", [](FakePlatform &) {}, 1, {open}},
        {"SettingsUnreadable", "COM3", [&](FakePlatform &f) { com3(f), f.lineReadFails = true; }, 2,
         concat({{open}, kTimeouts, purge, {"getLineSettings", "close 5"}})},
        {"SettingsUnwritable", "COM3", [&](FakePlatform &f) { com3(f), f.lineWriteFails = true; }, 3,
         concat({{open}, kTimeouts, purge, {"getLineSettings", "setLineSettings", "close 5"}})},
        {"DsrOff", "COM3", [&](FakePlatform &f) { com3(f), f.modemBits = kModemCtsOn; }, 4,
         concat({{open}, kTimeouts, purge, lines, {"close 5"}})},
        {"CtsOff", "COM3", [&](FakePlatform &f) { com3(f), f.modemBits = kModemDsrOn; }, 4,
         concat({{open}, kTimeouts, purge, lines, {"close 5"}})},
        {"ModemUnreadable", "COM3", [&](FakePlatform &f) { com3(f), f.modemReadable = false; }, 4,
         concat({{open}, kTimeouts, purge, lines, {"close 5"}})},
        {"TimeoutsRefused",
         "COM3",
         [&](FakePlatform &f) { com3(f), f.timeoutsFail = true; },
         5,
         {open, "setTimeouts", "setTimeouts", "close 5"}},
        {"ParallelHasNoLineSettings", "lpt2", [](FakePlatform &f) { printable(f, "dev:lpt2", true); }, 0,
         concat({{"open dev:lpt2 exclusive"}, kTimeouts, purge})},
        {"EmptyNameOpensLpt1", "", [](FakePlatform &f) { printable(f, "dev:LPT1", false); }, 0,
         concat({{"open dev:LPT1 exclusive"}, kTimeouts, purge})},
        {"NullPrefixOpensLpt1", "NULL2", [](FakePlatform &f) { printable(f, "dev:LPT1", true); }, 0,
         concat({{"open dev:LPT1 exclusive"}, kTimeouts, purge})},
        {"OtherSerialLineGetsSettings", "ttyUSB0", [](FakePlatform &f) { printable(f, "dev:ttyUSB0", true); },
         0, concat({{"open dev:ttyUSB0 exclusive"}, kTimeouts, purge, lines})},
        {"OtherDeviceIsReadyAsIs", "out.bin", [](FakePlatform &f) { printable(f, "dev:out.bin", false); }, 0,
         concat({{"open dev:out.bin exclusive"}, kTimeouts, purge})},
        {"LongestName",
         std::string(123, 'x'),
         [](FakePlatform &) {},
         1,
         {"open dev:" + std::string(123, 'x') + " exclusive"}},
        {"NameTooLongIsNotOpened", std::string(124, 'x'), [](FakePlatform &) {}, 1, {}},
    };
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the one FakePlatformTest already has.
class OpenComTest : public FakePlatformTest, public ::testing::WithParamInterface<OpenComCase> {};

TEST_P(OpenComTest, ResultCodeAndSteps) {
    const OpenComCase &c = GetParam();
    c.setup(fake);
    Handle h = kInvalidHandle;
    EXPECT_EQ(openCOM(c.port.c_str(), 9600, 0, h, true), c.code);
    // Compares the whole list, so an extra, missing or reordered step fails even when the result
    // code is right.
    EXPECT_EQ(fake.calls, c.calls);
    if (c.code == 0) {
        EXPECT_EQ(h, kDeviceHandle);
    } else {
        EXPECT_EQ(h, kInvalidHandle) << "a failed open leaves no handle";
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, OpenComTest, ::testing::ValuesIn(openComCases()), PrintedName());

// The fake keeps the settings and limits last handed to it, so these are the values in force once
// the open has finished.
TEST_F(FakePlatformTest, SerialLineSettingsAreEightNoneOneWithHandshake) {
    printable(fake, "dev:COM1", true);
    Handle h = kInvalidHandle;
    ASSERT_EQ(openCOM("COM1", 38400, 0, h, false), 0);
    EXPECT_EQ(fake.applied.baud, 38400u);
    EXPECT_EQ(fake.applied.dataBits, 8);
    EXPECT_EQ(fake.applied.parity, Parity::None);
    EXPECT_EQ(fake.applied.stopBits, StopBits::One);
    EXPECT_TRUE(fake.applied.ctsOutputFlow);
    EXPECT_TRUE(fake.applied.dsrOutputFlow);
    EXPECT_EQ(fake.applied.dtrControl, LineControl::Handshake);
    EXPECT_EQ(fake.applied.rtsControl, LineControl::Handshake);
    EXPECT_FALSE(fake.applied.xonXoffOutput);
    EXPECT_FALSE(fake.applied.xonXoffInput);
    EXPECT_TRUE(fake.purged.empty()) << "purge flag clear";
    EXPECT_EQ(fake.timeouts.readInterval, 1u);
    EXPECT_EQ(fake.timeouts.readTotalMultiplier, 1u);
    EXPECT_EQ(fake.timeouts.readTotalConstant, 1u);
    EXPECT_EQ(fake.timeouts.writeTotalMultiplier, 0u);
    EXPECT_EQ(fake.timeouts.writeTotalConstant, 2000u);
}

// A handle given by the caller is returned as it is with code 0. Even the purge is skipped,
// although its flag is set here.
TEST_F(FakePlatformTest, CallersHandleIsTakenWithoutAnyStep) {
    Handle h = kInvalidHandle;
    EXPECT_EQ(openCOM("COM1", 9600, 1234, h, true), 0);
    EXPECT_EQ(h, 1234);
    EXPECT_TRUE(fake.calls.empty());
}

// Both 0 and -1 mean that the caller has no handle. No device is registered, so the open fails and
// its result is ignored; only the attempt matters.
TEST_F(FakePlatformTest, NoneHandleValuesOpenThePort) {
    for (std::int32_t none : {0, -1}) {
        // Without this, front() in the second round would still be the call recorded in the first.
        fake.calls.clear();
        Handle h = kInvalidHandle;
        openCOM("COM1", 9600, none, h, false);
        ASSERT_FALSE(fake.calls.empty()) << "hdv " << none;
        EXPECT_EQ(fake.calls.front(), "open dev:COM1 exclusive") << "hdv " << none;
    }
}

TEST_F(FakePlatformTest, OpenComLogLines) {
    TempDir dir;
    fake.log = dir.touch("qzdll.log");
    printable(fake, "dev:COM2", true);
    // Five different values show the order in which the log prints them: 10,30,20,50,40 puts each
    // constant before its multiplier. The closing 1,1,1,1,2000,0 reads the same way, with 2000 as
    // the write constant and 0 as the write multiplier.
    fake.timeouts = CommTimeouts{10, 20, 30, 40, 50};
    {
        // The inner block ends this scope, and with it the log, before the file is read below.
        log::Scope logScope;
        Handle h = kInvalidHandle;
        ASSERT_EQ(openCOM("COM2", 9600, 0, h, true), 0);
    }
    // The first line shows the handle before the open, where the invalid value prints as all f
    // digits. The modem value 30 has both lines on; CTS alone prints as 10 in the next test.
    EXPECT_EQ(readFile(fake.log), " in openCOM at 1700000000, port=COM2, hdv=0, hd=0xffffffffffffffff \n"
                                  " hd=0x5, lerr=0 \n"
                                  " in settimeout at 1700000000 \n"
                                  " GetCommTimeouts()=1,10,30,20,50,40 \n"
                                  " SetCommTimeouts()=1,0 \n"
                                  " SetCommTimeouts()=1,0 \n"
                                  " GetCommTimeouts()=1,1,1,1,2000,0 \n"
                                  " out settimeout at 1700000000 \n"
                                  " setto=1 \n"
                                  " PurgeComm()=1, tm=1700000000 \n"
                                  " gcs=1 \n"
                                  " scs=1 \n"
                                  " GetCommModemState()=1,30,1700000000 \n");
}

// With CTS on and DSR off the state is still logged as read successfully (the leading 1), and the
// refusal follows on a line of its own.
TEST_F(FakePlatformTest, RefusedModemLinesAreLogged) {
    TempDir dir;
    fake.log = dir.touch("qzdll.log");
    printable(fake, "dev:COM2", true);
    fake.modemBits = kModemCtsOn;
    {
        log::Scope logScope;
        Handle h = kInvalidHandle;
        ASSERT_EQ(openCOM("COM2", 9600, 0, h, false), 4);
    }
    const std::string log = readFile(fake.log);
    EXPECT_NE(log.find(" GetCommModemState()=1,10,1700000000 \n getCommModemStatus test failed! \n"),
              std::string::npos)
        << log;
}

// --- USB probe

// clang-format off
const char *const kProbeTags[] = {
    "vid_fa57&pid_5a10", "qz41u", "qz32u", "kw3u", "qz16u", "qz13f",
    "qzkw3", "qzrb3", "qzrb2", "qz5a18", "qz5a19", "qz5a1a",
    "qz5a1b", "qz5a1c", "qz5a1d", "qz5a1e"
};
// clang-format on

class UsbProbeTest : public FakePlatformTest {
protected:
    // The library state outlives a test, so the match and label left by an earlier probe or
    // setModel must be put back. The log file has to exist beforehand, or nothing is logged and
    // probeLines finds no lines.
    void SetUp() override {
        FakePlatformTest::SetUp();
        state() = LibraryState{usbMatchFor("5a10"), "QZ-4100", 143};
        fake.log = dir.touch("qzdll.log");
    }

    // Adds an interface to the USB list and makes its node openable as h. The order of attach
    // calls sets the index that the log prints as id.
    void attach(const char *pid, Handle h, const char *sysName = "1-1:1.0") {
        std::string node = std::string("node-") + pid;
        fake.usb.push_back({std::string("usb#vid_fa57&pid_") + pid + "#" + sysName, node});
        fake.devices[node] = h;
    }

    // The scope closes the log on return, so callers can read the file straight after the probe.
    int probe(Handle &h) {
        log::Scope logScope;
        return openUSB(h);
    }

    // The " openDev <tag>=<handle>, id=<index> " lines of the log.
    std::vector<std::string> probeLines() {
        // getline drops the newline but keeps the blank before it, which is why the expected lines
        // end in a space. rfind with position 0 is a starts-with test, so the " in openDev" lines
        // are left out.
        std::istringstream in(readFile(fake.log));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(" openDev ", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    std::string model() {
        char label[64] = {};
        getModel(label);
        return label;
    }

    TempDir dir;
};

// The handle starts at 0 to prove that a failed probe writes kInvalidHandle. A miss logs 10000 in
// place of an index, and the label stays that of the last row tried although no printer was found.
TEST_F(UsbProbeTest, NothingAttachedProbesEveryRowAndEndsOnTheLastLabel) {
    fake.usb.push_back({"usb#vid_1234&pid_5a10#1-2:1.0", "other"});
    Handle h = 0;
    EXPECT_EQ(probe(h), 1);
    EXPECT_EQ(h, kInvalidHandle);
    EXPECT_EQ(model(), "TG520");
    EXPECT_TRUE(fake.opened.empty()) << "a foreign vendor's printer is not opened";
    auto lines = probeLines();
    ASSERT_EQ(lines.size(), std::size(kProbeTags));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], std::string(" openDev ") + kProbeTags[i] + "=0xffffffffffffffff, id=10000 ") << i;
}

// Rows count from 0, so four misses and one hit make five lines. The 5a99 printer has the right
// vendor but no matching row: it is never opened, yet it takes index 0, which makes the hit id=1.
TEST_F(UsbProbeTest, RowFourIsFoundByItsRow) {
    attach("5a99", 8, "1-1:1.0");
    attach("5a13", 9, "1-4:1.0");
    Handle h = kInvalidHandle;
    EXPECT_EQ(probe(h), 0);
    EXPECT_EQ(h, 9);
    EXPECT_EQ(model(), "QZ-1650");
    EXPECT_EQ(fake.opened, std::vector<std::string>{"node-5a13"});
    auto lines = probeLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], " openDev kw3u=0xffffffffffffffff, id=10000 ");
    EXPECT_EQ(lines[4], " openDev qz16u=0x9, id=1 ");
}

// setModel redirects the first row to pid 5a13 but leaves that row's label, so the model reads
// QZ-4100 where the test above gets QZ-1650 for the same printer.
TEST_F(UsbProbeTest, SelectedModelIsFoundByTheFirstProbe) {
    attach("5a13", 9);
    setModel("qz1650");
    Handle h = kInvalidHandle;
    EXPECT_EQ(probe(h), 0);
    EXPECT_EQ(model(), "QZ-4100");
    EXPECT_EQ(probeLines(), std::vector<std::string>{" openDev vid_fa57&pid_5a13=0x9, id=0 "});
}

TEST_F(UsbProbeTest, EnumerationLogLines) {
    attach("5a10", 4, "3-2:1.0");
    Handle h = kInvalidHandle;
    ASSERT_EQ(probe(h), 0);
    std::string log = readFile(fake.log);
    // The set pointer varies; blank it.
    auto at = log.find("SetupDGCD=0x");
    // The replace below needs a valid position.
    ASSERT_NE(at, std::string::npos);
    // "SetupDGCD=" is 10 characters long, so the text from there up to the comma is the pointer.
    log.replace(at + 10, log.find(',', at) - at - 10, "P");
    // The first row matches, so the log holds a single enumeration. The 30 in ds equals the 29
    // characters of the interface path plus a terminating NUL.
    EXPECT_EQ(log, " in openDev, id=0, type=vid_fa57&pid_5a10 \n"
                   " SetupDGCD=P, lerr=0 \n"
                   " SetupDEDI=1, lerr=0 \n"
                   " SetupDGDID=1, ds=30, lerr=0 \n"
                   " SetupDGDID=1, lerr=0 \n"
                   " openDev vid_fa57&pid_5a10=0x4, id=0 \n");
}

// Two rows match 5a10, so the unopenable node is tried twice, once for each, before the row for
// 5a11 succeeds. A failed open therefore doesn't stop the later rows.
TEST_F(UsbProbeTest, MatchingInterfaceThatWillNotOpenEndsThatProbe) {
    fake.usb.push_back({"usb#vid_fa57&pid_5a10#1-1:1.0", "gone"}); // not openable
    attach("5a11", 6);
    Handle h = kInvalidHandle;
    EXPECT_EQ(probe(h), 0);
    EXPECT_EQ(model(), "QZ-3240");
    EXPECT_EQ(fake.opened, (std::vector<std::string>{"gone", "gone", "node-5a11"}));
}

// A list that can't be read ends like an empty one: code 1 and the label of the last row.
TEST_F(UsbProbeTest, EnumerationUnavailable) {
    fake.usbListFails = true;
    Handle h = kInvalidHandle;
    EXPECT_EQ(probe(h), 1);
    EXPECT_EQ(model(), "TG520");
}

struct LabelCase {
    const char *pid; // attached printer, or null
    const char *key; // setModel key, or null
    int result;
    const char *label;
};

// The attached printer and the key decide; the label is the expectation.
void PrintTo(const LabelCase &c, std::ostream *os) {
    *os << (c.pid ? "Pid" + identifier(c.pid) : "NoPrinter");
    if (c.key)
        *os << "_Key" << identifier(c.key);
}

class GetModelAfterProbeTest : public UsbProbeTest, public ::testing::WithParamInterface<LabelCase> {};

// A recognised key makes the first row match, which gives QZ-4100 whatever the printer is. With no
// key the printer's own row gives the label.
TEST_P(GetModelAfterProbeTest, LabelNamesTheProbeThatDecided) {
    const LabelCase &c = GetParam();
    if (c.pid)
        attach(c.pid, 3);
    if (c.key)
        setModel(c.key);
    Handle h = kInvalidHandle;
    EXPECT_EQ(probe(h), c.result);
    EXPECT_EQ(model(), c.label);
}

// 5a12 and 5a15 share a label, so the label alone doesn't identify the product. The key rb7700
// doesn't lead the first row to 5a1c: that printer is found by its own row and reads QZ-1480.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, GetModelAfterProbeTest,
    ::testing::Values(LabelCase{nullptr, nullptr, 1, "TG520"}, LabelCase{"5a10", nullptr, 0, "QZ-4100"},
                      LabelCase{"5a11", nullptr, 0, "QZ-3240"}, LabelCase{"5a12", nullptr, 0, "KW3_USB"},
                      LabelCase{"5a15", nullptr, 0, "KW3_USB"}, LabelCase{"5a18", nullptr, 0, "TG7"},
                      LabelCase{"5a13", nullptr, 0, "QZ-1650"}, LabelCase{"5a14", nullptr, 0, "QZ-1310F"},
                      LabelCase{"5a16", nullptr, 0, "RB3_USB"}, LabelCase{"5a17", nullptr, 0, "RB2_USB"},
                      LabelCase{"5a19", nullptr, 0, "RB48_USB"}, LabelCase{"5a1a", nullptr, 0, "QZ-2530"},
                      LabelCase{"5a1b", nullptr, 0, "QZ-3350"}, LabelCase{"5a1c", nullptr, 0, "QZ-1480"},
                      LabelCase{"5a1d", nullptr, 0, "TG410"}, LabelCase{"5a1e", nullptr, 0, "TG520"},
                      LabelCase{"5a14", "QZ1310F", 0, "QZ-4100"},
                      LabelCase{"5a17", "qzrb2-usb", 0, "QZ-4100"},
                      LabelCase{"5a1c", "rb7700", 0, "QZ-1480"}),
    PrintedName());

// Sets the state itself because other tests in the same process may have changed it. Nine bytes
// hold the longest label in the table above, eight characters, and its NUL.
TEST(GetModelTest, InitialLabel) {
    state() = LibraryState{usbMatchFor("5a10"), "QZ-4100", 143};
    char label[9] = {};
    EXPECT_EQ(getModel(label), 0);
    EXPECT_STREQ(label, "QZ-4100");
}

// --- TCP open

TEST_F(FakePlatformTest, RefusedConnectsAreRetriedUpToTheLimit) {
    // Every permitted attempt fails. The pause falls between attempts, so there is one sleep fewer
    // than attempts, and the socket is closed and reported as invalid.
    fake.connectResults.assign(kConnectAttempts, ConnectResult::Failed);
    Socket s = 0;
    EXPECT_EQ(openTCP("10.0.0.1", 9100, s), 3);
    EXPECT_EQ(s, kInvalidSocket);
    EXPECT_EQ(fake.connectAttempts, kConnectAttempts);
    EXPECT_EQ(fake.sleeps.size(), std::size_t(kConnectAttempts - 1));
    EXPECT_EQ(fake.calls.back(), "closeSocket");
}

TEST_F(FakePlatformTest, RetryThatConnectsSucceeds) {
    // AlreadyConnected on a retry counts as success, so the third attempt returns 0.
    fake.connectResults = {ConnectResult::Failed, ConnectResult::Failed, ConnectResult::AlreadyConnected};
    Socket s = kInvalidSocket;
    EXPECT_EQ(openTCP("10.0.0.1", 9100, s), 0);
    EXPECT_EQ(s, 77);
    EXPECT_EQ(fake.connectAttempts, 3);
}

TEST_F(FakePlatformTest, UnansweredConnectStopsTheRetries) {
    // The retry test above makes three attempts, so stopping at two here comes from the timeout
    // and not from the limit.
    fake.connectResults = {ConnectResult::Failed, ConnectResult::TimedOut};
    Socket s = 0;
    EXPECT_EQ(openTCP("10.0.0.1", 9100, s), 3);
    EXPECT_EQ(fake.connectAttempts, 2);
}

TEST_F(FakePlatformTest, PortNumberOutsideSixteenBitsIsNotConnected) {
    // Cut to 16 bits, 65536 would become 0 and 70000 would become 4464, a usable but wrong port.
    // They are refused with the code of a failed connect, before any attempt.
    for (std::int32_t port : {0, -1, 65536, 70000}) {
        Socket s = 0;
        EXPECT_EQ(openTCP("10.0.0.1", port, s), 3) << port;
    }
    EXPECT_EQ(fake.connectAttempts, 0);
}

TEST_F(FakePlatformTest, NotAnAddress) {
    Socket s = 0;
    // classifyPort skips leading blanks and would route this name to TCP, but the address parser
    // doesn't, so the open ends with code 1.
    EXPECT_EQ(openTCP(" 10.0.0.1", 9100, s), 1);
    EXPECT_EQ(fake.connectAttempts, 0);
}

} // namespace
} // namespace qz::testing
