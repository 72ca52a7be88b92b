// qzQuery, qzUsbPrinters and the progress callback on the fake backend: what is written and
// read, argument checks, the listing's labels, and a callback that watches and cancels.
#include "fake_platform.h"
#include "param_names.h"

#include "qz4100.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qz::testing {
namespace {

// Exercises qzQuery, qzUsbPrinters and the progress callback through the exported functions, with
// a fake platform that supplies replies and records writes, sleeps, purges and closes. The fixture
// registers a serial COM1 for the tests to open. The callback is global to the library, so the
// fixture clears it after each test, and the progress tests install a Recorder that notes each
// report and can cancel at a chosen one.
constexpr Handle kCom = 5;

class AdditionsTest : public FakePlatformTest {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        fake.devices["dev:COM1"] = kCom;
        fake.serialLines.insert(kCom);
        fake.devices["dev:/tmp/port"] = 6;
    }
    void TearDown() override {
        // The callback's context is a Recorder on the test's stack, so it must not stay installed
        // for a later test's send.
        qzSetProgress(nullptr, nullptr);
        FakePlatformTest::TearDown();
    }
};

// ---- qzQuery

struct QueryArgs {
    const char *name;
    const char *command;
    int32_t length;
    const char *port;
    int32_t hdv;
    int32_t timeout;
    // False passes a null reply buffer; count does the same for the count pointer.
    bool reply;
    int32_t size;
    bool count;
};
void PrintTo(const QueryArgs &c, std::ostream *os) {
    *os << c.name;
}

class QueryArgumentTest : public AdditionsTest, public ::testing::WithParamInterface<QueryArgs> {};

TEST_P(QueryArgumentTest, RefusedBeforeAnythingIsOpened) {
    const QueryArgs &c = GetParam();
    char reply[16];
    // Starts at 99 to show that a refused query still sets the count to 0.
    int32_t count = 99;
    EXPECT_EQ(qzQuery(c.command, c.length, c.port, 0, c.hdv, c.timeout, c.reply ? reply : nullptr, c.size,
                      c.count ? &count : nullptr),
              QZ_QUERY_BAD_ARGUMENTS);
    EXPECT_TRUE(fake.opened.empty());
    EXPECT_TRUE(fake.writes.empty());
    if (c.count)
        EXPECT_EQ(count, 0);
}

const char kCmd[] = "\x10\x04\x01";
// Each row spoils one thing in an otherwise valid call, with limits tested at one above the
// maximum. A null port is refused here together with hdv -1, which stands for no handle.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryArgumentTest,
    ::testing::Values(
        QueryArgs{"NullCommand", nullptr, 3, "COM1", 0, 100, true, 16, true},
        QueryArgs{"ZeroLength", kCmd, 0, "COM1", 0, 100, true, 16, true},
        QueryArgs{"CommandTooLong", kCmd, QZ_QUERY_MAX_COMMAND + 1, "COM1", 0, 100, true, 16, true},
        QueryArgs{"NullReply", kCmd, 3, "COM1", 0, 100, false, 16, true},
        QueryArgs{"ZeroReplySize", kCmd, 3, "COM1", 0, 100, true, 0, true},
        QueryArgs{"NullCount", kCmd, 3, "COM1", 0, 100, true, 16, false},
        QueryArgs{"ZeroTimeout", kCmd, 3, "COM1", 0, 0, true, 16, true},
        QueryArgs{"TimeoutTooLong", kCmd, 3, "COM1", 0, QZ_QUERY_MAX_TIMEOUT_MS + 1, true, 16, true},
        QueryArgs{"NullPortNoHandle", kCmd, 3, nullptr, -1, 100, true, 16, true}),
    PrintedName());

TEST_F(AdditionsTest, QueryWritesTheCommandAndReadsWithinTheLimits) {
    // Two bytes are waiting but the buffer holds one, so the query stops at one byte and reports a
    // count of 1.
    fake.readData = {0x16, 0x99};
    char reply[1] = {};
    int32_t count = 0;
    ASSERT_EQ(qzQuery("\x10\x04\x04", 3, "COM1", 9600, 0, 750, reply, 1, &count), QZ_QUERY_REPLIED);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(static_cast<std::uint8_t>(reply[0]), 0x16);
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(fake.writes[0], (std::vector<std::uint8_t>{0x10, 0x04, 0x04}));
    EXPECT_EQ(fake.purged, std::vector<Handle>{kCom}); // stale input is not taken for the answer
    // The read ran with the query's limits; the handle's own limits came back afterwards.
    EXPECT_EQ(fake.timeouts.readTotalConstant, kStandardTimeouts.readTotalConstant);
    EXPECT_EQ(fake.closed, std::vector<Handle>{kCom});
}

// No input is prepared, so the read ends empty. That has its own result code, apart from an I/O
// failure, and the port is still closed.
TEST_F(AdditionsTest, QueryWithoutAnswerIsNoReply) {
    char reply[4];
    int32_t count = 7;
    EXPECT_EQ(qzQuery("\x1dI\x01", 3, "COM1", 9600, 0, 50, reply, 4, &count), QZ_QUERY_NO_REPLY);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(fake.closed, std::vector<Handle>{kCom});
}

TEST_F(AdditionsTest, QueryOpenAndWriteFailures) {
    char reply[4];
    int32_t count = 0;
    EXPECT_EQ(qzQuery(kCmd, 3, "COM9", 9600, 0, 50, reply, 4, &count), QZ_QUERY_OPEN_FAILED);
    fake.writeFails = true;
    EXPECT_EQ(qzQuery(kCmd, 3, "COM1", 9600, 0, 50, reply, 4, &count), QZ_QUERY_IO_FAILED);
    // One close for two queries: COM9 never opened, while COM1 was opened and had to be closed
    // after the failed write.
    EXPECT_EQ(fake.closed, std::vector<Handle>{kCom});
}

// The reply contains a NUL, so it is compared by count and not as a C string. A query closes the
// socket without sleeping, unlike sendx, which pauses first.
TEST_F(AdditionsTest, QueryOverTcpClosesWithoutPause) {
    fake.socketReply = {'_', 'T', 'G', '5', '2', '0', 0};
    char reply[7] = {};
    int32_t count = 0;
    ASSERT_EQ(qzQuery("\x1dIC", 3, "127.0.0.1", 9100, 0, 100, reply, 7, &count), QZ_QUERY_REPLIED);
    EXPECT_EQ(std::string(reply, static_cast<std::size_t>(count)), std::string("_TG520\0", 7));
    EXPECT_TRUE(fake.sleeps.empty());
    EXPECT_EQ(fake.calls.back(), "closeSocket");
}

// ---- qzUsbPrinters

TEST_F(AdditionsTest, UsbListingNamesTheModelOfEachPrinter) {
    const std::string vid = QZ4100_USB_VENDOR_ID;
    fake.usb = {{"usb#vid_" + vid + "&pid_5a13#1-1:1.0", "/dev/usb/lp0"},
                {"usb#vid_04b8&pid_0202#1-2:1.0", "/dev/usb/lp1"},
                {"usb#vid_" + vid + "&pid_5a1e#1-3:1.0", "/dev/usb/lp2"}};
    int32_t count = -1;
    // A null list of size 0 is allowed and only asks for the count.
    ASSERT_EQ(qzUsbPrinters(nullptr, 0, &count), QZ_USB_LISTED);
    ASSERT_EQ(count, 3);
    // One entry fewer than the printers present, so the listing has to stop at the list's end and
    // still report 3.
    std::vector<QzUsbPrinter> list(2);
    ASSERT_EQ(qzUsbPrinters(list.data(), 2, &count), QZ_USB_LISTED);
    EXPECT_EQ(count, 3); // more present than the list holds
    EXPECT_STREQ(list[0].node, "/dev/usb/lp0");
    EXPECT_STREQ(list[0].model, "QZ-1650");
    EXPECT_STREQ(list[0].productId, "5a13");
    EXPECT_EQ(list[0].probed, 1);
    // Another vendor's printer is listed too, with its ids but an empty model and probed 0.
    EXPECT_STREQ(list[1].model, "");
    EXPECT_STREQ(list[1].vendorId, "04b8");
    EXPECT_EQ(list[1].probed, 0);
    EXPECT_TRUE(fake.opened.empty());
}

TEST_F(AdditionsTest, UsbListingFailuresAndBadArguments) {
    QzUsbPrinter one{};
    int32_t count = 0;
    EXPECT_EQ(qzUsbPrinters(&one, 1, nullptr), QZ_USB_BAD_ARGUMENTS);
    // A null list is an error only when a nonzero size is claimed for it.
    EXPECT_EQ(qzUsbPrinters(nullptr, 1, &count), QZ_USB_BAD_ARGUMENTS);
    EXPECT_EQ(qzUsbPrinters(&one, -1, &count), QZ_USB_BAD_ARGUMENTS);
    fake.usbListFails = true;
    EXPECT_EQ(qzUsbPrinters(&one, 1, &count), QZ_USB_LIST_FAILED);
}

// ---- progress

struct Recorder {
    // Each entry reads "stage:done/total". Stage 0 counts bytes written and stage 1 counts
    // milliseconds of the pause before a TCP close.
    std::vector<std::string> reports;
    int cancelAfter = -1; // cancel at this report (0-based); -1 never
    // Static because the library takes a plain function pointer; the Recorder comes back through
    // the context pointer given to qzSetProgress.
    static int32_t QZ_CALL callback(int32_t stage, int32_t done, int32_t total, void *self) {
        auto *r = static_cast<Recorder *>(self);
        r->reports.push_back(std::to_string(stage) + ":" + std::to_string(done) + "/" +
                             std::to_string(total));
        // The report was just added, so size minus 1 is its index. That is at least 0 and so never
        // equals the default -1.
        return static_cast<int>(r->reports.size()) - 1 == r->cancelAfter ? 1 : 0;
    }
};

TEST_F(AdditionsTest, ProgressIsReportedAfterEveryChunk) {
    Recorder r;
    qzSetProgress(Recorder::callback, &r);
    const std::string job(1300, 'x');
    ASSERT_EQ(sendx(job.data(), "COM1", 9600, 0, 1300, 0, 0, nullptr), 0);
    // A report of 0 comes before the first chunk. Chunks are 512 bytes, and the last one carries
    // the remaining 276.
    EXPECT_EQ(r.reports, (std::vector<std::string>{"0:0/1300", "0:512/1300", "0:1024/1300", "0:1300/1300"}));
}

TEST_F(AdditionsTest, CancelStopsTheJobAsAFailedWriteAndClosesThePort) {
    Recorder r;
    // Report 1 is "0:512/1300", so the cancel arrives when one chunk is out.
    r.cancelAfter = 1;
    qzSetProgress(Recorder::callback, &r);
    const std::string job(1300, 'x');
    EXPECT_EQ(sendx(job.data(), "COM1", 9600, 0, 1300, 0, 0, nullptr), 2);
    ASSERT_EQ(fake.writes.size(), 1u); // only the first chunk went out
    EXPECT_EQ(fake.closed, std::vector<Handle>{kCom});
}

// The report made before any write can cancel too: the result is still 2, and the port, already
// open, is closed.
TEST_F(AdditionsTest, CancelBeforeTheFirstChunkWritesNothing) {
    Recorder r;
    r.cancelAfter = 0;
    qzSetProgress(Recorder::callback, &r);
    EXPECT_EQ(sendx("abc", "COM1", 9600, 0, 3, 0, 0, nullptr), 2);
    EXPECT_TRUE(fake.writes.empty());
    EXPECT_EQ(fake.closed, std::vector<Handle>{kCom});
}

TEST_F(AdditionsTest, TcpClosePauseIsReportedInSlicesOfTheSameLength) {
    Recorder r;
    qzSetProgress(Recorder::callback, &r);
    const std::string job(1750, 'x'); // a pause of 250 ms
    ASSERT_EQ(sendx(job.data(), "127.0.0.1", 9100, 0, 1750, 0, 0, nullptr), 0);
    // The last four reports belong to the pause; the five before them cover the four chunks.
    const std::vector<std::string> tail(r.reports.end() - 4, r.reports.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"1:0/250", "1:100/250", "1:200/250", "1:250/250"}));
    // The same waits as without a callback: pacing, then 100 + 100 + 50 ms of pause.
    EXPECT_EQ(fake.sleeps, (std::vector<std::uint32_t>{20, 20, 20, 100, 100, 50}));
}

TEST_F(AdditionsTest, CancelDuringTheClosePauseEndsItAndFails) {
    Recorder r;
    qzSetProgress(Recorder::callback, &r);
    r.cancelAfter = 6; // reports: 0/1750, 512, 1024, 1536, 1750, pause 0, pause 100
    const std::string job(1750, 'x');
    // All 1750 bytes were written by then, yet the job still returns 2, and the remaining 150 ms
    // of the pause are dropped.
    EXPECT_EQ(sendx(job.data(), "127.0.0.1", 9100, 0, 1750, 0, 0, nullptr), 2);
    EXPECT_EQ(fake.sleeps, (std::vector<std::uint32_t>{20, 20, 20, 100}));
    EXPECT_EQ(fake.calls.back(), "closeSocket");
}

TEST_F(AdditionsTest, WithoutACallbackThePauseIsOneSleep) {
    const std::string job(1750, 'x');
    ASSERT_EQ(sendx(job.data(), "127.0.0.1", 9100, 0, 1750, 0, 0, nullptr), 0);
    // Four chunks have three gaps of 20 ms. The single 250 ms equals the 100 + 100 + 50 slept when
    // a callback is set.
    EXPECT_EQ(fake.sleeps, (std::vector<std::uint32_t>{20, 20, 20, 250}));
}

} // namespace
} // namespace qz::testing
