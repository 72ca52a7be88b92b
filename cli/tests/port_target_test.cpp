// --port and --baud as a table: what the library is handed for each form, and what is refused.
#include "port_target.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>

namespace qzcli {
namespace {

// The text members are plain pointers, so any string they point into must outlive the test run.
struct PortCase {
    const char *label;
    const char *portText;
    // Empty when --baud is not given, which is different from giving 0.
    std::optional<std::int64_t> baud;
    const char *name; // nullptr: refused
    std::int32_t libraryBaud;
    bool tcp;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PortCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const PortCase &c, std::ostream *os) {
    *os << c.label;
}

class PortTargetTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortTargetTest, GivesTheLibraryNameAndBaud) {
    const PortCase &c = GetParam();
    std::string error;
    const auto t = resolvePort(c.portText, c.baud, error);
    // A refusal needs both no target and some message. The early return keeps the checks below
    // from dereferencing an empty result.
    if (!c.name) {
        // The streamed text is evaluated only when the expectation fails, and then t does hold a
        // target.
        EXPECT_FALSE(t) << "accepted as " << t->name;
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->name, c.name);
    EXPECT_EQ(t->baud, c.libraryBaud);
    EXPECT_EQ(t->tcp, c.tcp);
    EXPECT_EQ(t->shown, c.portText);
}

// Names far past every limit: refused in one pass, whatever their length.
const std::string kLongName(30000, 'A');
// A number of 40000 digits fits no integer type, so the range check must not rely on a value that
// has wrapped.
const std::string kLongTcpPort = "127.0.0.1:" + std::string(40000, '9');
// A DNS name has at most 253 characters, so this host is one too long.
const std::string kLongHost = std::string(254, 'h') + ":9100";
const std::string kLongTcpUrl = "tcp://" + std::string(300, 'h') + "." + std::string(3000, '1');

// For a TCP target the baud field carries the port number: --baud 9300 with a bare address means
// port 9300, and 70000 is refused because it is above 65535. Other names default to 115200, except
// usb, which gets 0. The top-level domain .invalid is reserved and does not resolve, so that row
// needs no real host. The labels become test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, PortTargetTest,
    ::testing::Values(PortCase{"HostPort", "127.0.0.1:9200", {}, "127.0.0.1", 9200, true},
                      PortCase{"BareAddressDefaultsTo9100", "127.0.0.1", {}, "127.0.0.1", 9100, true},
                      PortCase{"BareAddressBaudIsTcpPort", "127.0.0.1", 9300, "127.0.0.1", 9300, true},
                      PortCase{"TcpUrl", "tcp://127.0.0.1:9400", {}, "127.0.0.1", 9400, true},
                      PortCase{"TcpUrlDefaultPort", "tcp://127.0.0.1", {}, "127.0.0.1", 9100, true},
                      PortCase{"HostNameLookedUp", "localhost:9500", {}, "127.0.0.1", 9500, true},
                      PortCase{"UsbAnyCase", "USB", {}, "usb", 0, false},
                      PortCase{"ComDefaultBaud", "COM2", {}, "COM2", 115200, false},
                      PortCase{"ComWithBaud", "COM2", 9600, "COM2", 9600, false},
                      PortCase{"Lpt", "LPT1", {}, "LPT1", 115200, false},
                      PortCase{"DevicePath", "/dev/ttyUSB0", 19200, "/dev/ttyUSB0", 19200, false},
                      PortCase{"PortZeroRefused", "127.0.0.1:0", {}, nullptr, 0, false},
                      PortCase{"PortTooBigRefused", "127.0.0.1:65536", {}, nullptr, 0, false},
                      PortCase{"BaudAsTcpPortTooBig", "127.0.0.1", 70000, nullptr, 0, false},
                      PortCase{"NegativeBaud", "COM1", -5, nullptr, 0, false},
                      PortCase{"EmptyPort", "", {}, nullptr, 0, false},
                      PortCase{"UnknownHost", "no-such-host.invalid:9100", {}, nullptr, 0, false},
                      PortCase{"LongNameRefused", kLongName.c_str(), {}, nullptr, 0, false},
                      PortCase{"LongTcpPortRefused", kLongTcpPort.c_str(), {}, nullptr, 0, false},
                      PortCase{"LongHostRefused", kLongHost.c_str(), {}, nullptr, 0, false},
                      PortCase{"LongTcpUrlRefused", kLongTcpUrl.c_str(), {}, nullptr, 0, false},
                      PortCase{"EmptyTcpPortRefused", "local-host.test:", {}, nullptr, 0, false},
                      PortCase{"ColonFirstIsAName", ":9100", {}, ":9100", 115200, false}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(PortTargetFileTest, FileInTheCurrentFolderBecomesAbsolute) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char folder[] = "/tmp/qz-cli-port-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    char saved[4096];
    // The working folder belongs to the whole process, so it is saved here and restored for the
    // tests that follow.
    ASSERT_TRUE(::getcwd(saved, sizeof saved));
    ASSERT_EQ(::chdir(folder), 0);
    // The temporary stream closes at the end of this statement, so the file exists before
    // resolvePort looks at the name.
    std::ofstream("job.out").put('x');
    std::string error;
    const auto here = resolvePort("job.out", {}, error);
    const auto dotted = resolvePort("./sub/none", {}, error);
    ::unlink("job.out");
    // Restored before the results are checked, because a failed ASSERT returns at once and would
    // leave later tests in the temporary folder.
    ASSERT_EQ(::chdir(saved), 0);
    ::rmdir(folder);
    ASSERT_TRUE(here && dotted);
    EXPECT_EQ(here->name, std::string(folder) + "/job.out");
    // The current folder is put in front without tidying the path, so "/./" stays. The file does
    // not exist: a leading "./" is enough for the name to be taken as a path.
    EXPECT_EQ(dotted->name, std::string(folder) + "/./sub/none");
    EXPECT_FALSE(here->tcp);
}

} // namespace
} // namespace qzcli
