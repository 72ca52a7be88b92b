// sendx, rwPP and the settings exports on the fake backend: bytes, chunks, pacing, replies,
// argument checks, command tables and log lines.
#include "fake_platform.h"
#include "param_names.h"
#include "support/state.h"
#include "test_support.h"

#include "qz4100.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace qz::testing {
namespace {

// The value is repeated as text in the expected call records, such as "close 5", "read 5 8" and
// "drain 5 2000 2000", so changing it means changing those strings too.
constexpr Handle kCom = 5;

class SendTest : public FakePlatformTest {
protected:
    // COM1 is registered both as a device and as a serial line, while LPT1, handle 6, is a device
    // only. Names absent from the map, such as COM9 and COM7, are the ones the tests use for a
    // port that can't be opened.
    void SetUp() override {
        FakePlatformTest::SetUp();
        fake.devices["dev:COM1"] = kCom;
        fake.serialLines.insert(kCom);
        fake.devices["dev:LPT1"] = 6;
    }

    // One entry per recorded write, socket sends included, so the result shows where a job was
    // split. A write that the fake fails is recorded as well, which lets the failure tests see how
    // far a job got.
    std::vector<std::uint32_t> writeSizes() const {
        std::vector<std::uint32_t> sizes;
        for (const auto &w : fake.writes)
            sizes.push_back(static_cast<std::uint32_t>(w.size()));
        return sizes;
    }

    // Joins the writes and so hides the split; tests that care about chunk borders check
    // writeSizes() beside it.
    std::string allWritten() const {
        std::string all;
        for (const auto &w : fake.writes)
            all.append(w.begin(), w.end());
        return all;
    }

    TempDir dir;
};

struct LengthCase {
    std::string data;
    std::int32_t len;
    std::string sent;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so each overload has to stay in the same
// namespace as its case type.
void PrintTo(const LengthCase &c, std::ostream *os) {
    *os << identifier(c.data) << "_Len" << signedNumber(c.len);
}

class SendLengthTest : public SendTest, public ::testing::WithParamInterface<LengthCase> {};

// A positive len is an exact byte count and zero bytes inside it are sent; zero or a negative len
// means the text up to its first zero byte. For the five bytes 41 42 00 43 44, len 5 sends all
// five, while len 0 sends 41 42.
TEST_P(SendLengthTest, SendsLenBytesOrUpToTheFirstZero) {
    const LengthCase &c = GetParam();
    EXPECT_EQ(sendx(c.data.c_str(), "COM1", 9600, 0, c.len, 0, 0, nullptr), 0);
    EXPECT_EQ(toHex(allWritten()), toHex(c.sent));
    EXPECT_EQ(fake.closed, std::vector<Handle>{kCom}) << "the port is closed again";
}

// The strings with an inner zero are built with an explicit length of 5, because construction from
// the bare literal would stop at the zero and leave only "AB".
INSTANTIATE_TEST_SUITE_P(Lengths, SendLengthTest,
                         ::testing::Values(LengthCase{"ABC", 0, "ABC"}, LengthCase{"ABC", -7, "ABC"},
                                           LengthCase{std::string("AB\0CD", 5), 5, std::string("AB\0CD", 5)},
                                           LengthCase{std::string("AB\0CD", 5), 0, "AB"},
                                           LengthCase{"ABCD", 2, "AB"}, LengthCase{"", 0, ""}),
                         PrintedName());

TEST_F(SendTest, EmptyJobOpensAndClosesThePort) {
    EXPECT_EQ(sendx("", "COM1", 9600, 0, 0, 0, 0, nullptr), 0);
    EXPECT_TRUE(fake.writes.empty());
    EXPECT_EQ(fake.opened, std::vector<std::string>{"dev:COM1"});
    EXPECT_EQ(fake.closed, std::vector<Handle>{kCom});
}

// A null pointer overrides the length: len is 100 here, yet nothing is written and the result is
// still 0.
TEST_F(SendTest, NullDataIsAnEmptyJob) {
    EXPECT_EQ(sendx(nullptr, "COM1", 9600, 0, 100, 0, 0, nullptr), 0);
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(SendTest, JobGoesOutIn512ByteChunks) {
    std::string job(1300, '\0');
    // The pattern holds zero bytes, the first at i = 0 and the next at i = 256, because 7 is odd
    // and the cast keeps the low byte. A job cut at a zero would therefore come out empty instead
    // of 1300 bytes long.
    for (std::size_t i = 0; i < job.size(); ++i)
        job[i] = static_cast<char>(i * 7);
    EXPECT_EQ(sendx(job.data(), "COM1", 9600, 0, 1300, 0, 0, nullptr), 0);
    // 1300 = 512 + 512 + 276: full chunks first, then the remainder in a shorter last write.
    EXPECT_EQ(writeSizes(), (std::vector<std::uint32_t>{512, 512, 276}));
    EXPECT_EQ(allWritten(), job);
}

TEST_F(SendTest, FailedWriteStopsTheJob) {
    fake.writeFails = true;
    std::string job(1300, 'x');
    // A wait of 10 and a 4-byte buffer are passed so that a reply would be asked for if the write
    // worked; without them the check that no read happens would prove nothing.
    char reply[4] = {};
    EXPECT_EQ(sendx(job.data(), "COM1", 9600, 0, 1300, 10, 4, reply), 2);
    EXPECT_EQ(writeSizes(), std::vector<std::uint32_t>{512});
    // The size check has to be an ASSERT, since end()[-2] on a shorter list is undefined
    // behaviour.
    ASSERT_GE(fake.calls.size(), 2u);
    // The two zeros are the drain limits. After a failed write they replace the 2000 ms limits of
    // a good job, so closing doesn't hold the caller up.
    EXPECT_EQ(fake.calls.end()[-2], "drain 5 0 0") << "no reply read, and no wait, after a failed write";
    EXPECT_EQ(fake.calls.back(), "close 5");
}

// Two different causes share result 1: COM9 isn't among the fake's devices, and COM1 exists but
// shows no modem bits. In both cases the job stops before its first write.
TEST_F(SendTest, UnopenablePortIsResultOne) {
    EXPECT_EQ(sendx("A", "COM9", 9600, 0, 1, 0, 0, nullptr), 1);
    fake.modemBits = 0;
    EXPECT_EQ(sendx("A", "COM1", 9600, 0, 1, 0, 0, nullptr), 1);
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(SendTest, SendxPurgesTheDeviceRwppDoesNot) {
    char buf[16] = {};
    ASSERT_EQ(sendx("A", "COM1", 9600, 0, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(fake.purged, std::vector<Handle>{kCom});
    // The purge record grows over the whole test, so it is emptied here; otherwise the entry left
    // by sendx would be taken for one from rwPP.
    fake.purged.clear();
    ASSERT_EQ(rwPP(3, buf, "COM1", 9600, 0), 0);
    EXPECT_TRUE(fake.purged.empty());
}

// With a handle from the caller, the port name is not opened and the handle is neither purged,
// drained nor closed: the single write is the complete call list for sendx. Ownership stays with
// the caller for rwPP as well.
TEST_F(SendTest, CallersHandleIsUsedAndLeftOpen) {
    EXPECT_EQ(sendx("AB", "COM1", 9600, 1234, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"write 1234 2"});
    char buf[16] = {};
    EXPECT_EQ(rwPP(101, buf, "COM1", 9600, 1234), 0);
    EXPECT_TRUE(fake.closed.empty());
}

struct ReplyCase {
    const char *label;
    std::int32_t wait;
    bool replyBuffer;
    bool reads;
};

void PrintTo(const ReplyCase &c, std::ostream *os) {
    *os << c.label;
}

class SendReplyTest : public SendTest, public ::testing::WithParamInterface<ReplyCase> {};

// A read needs a nonzero wait and a buffer. A wait of -1 still counts as nonzero, so it reads, but
// the pause is clamped to 0 ms; a wait of exactly 0 skips the read altogether.
TEST_P(SendReplyTest, ReadsOnlyWithWaitAndBuffer) {
    const ReplyCase &c = GetParam();
    fake.readData = {0x12, 0x34, 0x56};
    // Prefilled with 0x2d so that untouched bytes show. Three bytes arrive for a buffer of eight,
    // and the other five keep the fill, so a caller can't count on a terminator after the reply.
    char reply[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
    EXPECT_EQ(sendx("A", "COM1", 9600, 0, 1, c.wait, 8, c.replyBuffer ? reply : nullptr), 0);
    // The record holds the handle and the requested size, here the full 8 bytes, not the 3 that
    // the fake delivers.
    const bool read = std::find(fake.calls.begin(), fake.calls.end(), "read 5 8") != fake.calls.end();
    EXPECT_EQ(read, c.reads);
    if (c.reads) {
        EXPECT_EQ(toHex(std::string(reply, 8)), "12 34 56 2d 2d 2d 2d 2d") << "reply buffer is not cleared";
        EXPECT_EQ(fake.sleeps, std::vector<std::uint32_t>{static_cast<std::uint32_t>(std::max(c.wait, 0))});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SendReplyTest,
                         ::testing::Values(ReplyCase{"WaitAndBuffer", 50, true, true},
                                           ReplyCase{"NoWait", 0, true, false},
                                           ReplyCase{"NoBuffer", 50, false, false},
                                           ReplyCase{"NegativeWaitReadsAtOnce", -1, true, true}),
                         PrintedName());

// Pins the log text byte for byte, so a change in spacing, line order or a field fails it. The
// len=3 comes from passing 0 for len and counting "\x1b@A" up to its end. Reply bytes are padded
// with a space and not a zero, so 0x01 is logged as " 1".
TEST_F(SendTest, SendxLogLines) {
    // touch creates the file beforehand. Its existence is what switches logging on, as the test
    // with a missing log file shows from the other side.
    fake.log = dir.touch("qzdll.log");
    fake.readData = {0xab, 0x01};
    char reply[4] = {};
    ASSERT_EQ(sendx("\x1b@A", "COM1", 9600, 0, 0, 30, 4, reply), 0);
    EXPECT_EQ(readFile(fake.log), "\n in sendx: port=COM1, baud=9600, hdv=0, len=3, tm=1700000000 \n"
                                  " 1b 40 41\n"
                                  " in openCOM at 1700000000, port=COM1, hdv=0, hd=0xffffffffffffffff \n"
                                  " hd=0x5, lerr=0 \n"
                                  " in settimeout at 1700000000 \n"
                                  " GetCommTimeouts()=1,0,0,0,0,0 \n"
                                  " SetCommTimeouts()=1,0 \n"
                                  " SetCommTimeouts()=1,0 \n"
                                  " GetCommTimeouts()=1,1,1,1,2000,0 \n"
                                  " out settimeout at 1700000000 \n"
                                  " setto=1 \n"
                                  " PurgeComm()=1, tm=1700000000 \n"
                                  " gcs=1 \n"
                                  " scs=1 \n"
                                  " GetCommModemState()=1,30,1700000000 \n"
                                  " WriteFile( 3 ), ok=1, nob=3, skrv=0, wsae=0, lerr=0 \n"
                                  " data out at 1700000000 \n"
                                  " out sendx at 1700000000 \n"
                                  "\n sendx=1, port=COM1, baud=9600, dw=0, nob=2 \n"
                                  " ab  1 \n");
}

TEST_F(SendTest, NoLogFileNoLog) {
    // path only names the file and does not create it, which is the difference from the tests that
    // expect log text.
    fake.log = dir.path("qzdll.log");
    ASSERT_EQ(sendx("A", "COM1", 9600, 0, 0, 0, 0, nullptr), 0);
    char buf[16] = {};
    ASSERT_EQ(rwPP(1, buf, "COM1", 9600, 0), 0);
    EXPECT_FALSE(exists(fake.log)) << "the library never creates its log";
}

// --- TCP route on the fake: pacing, pause before close, reply

TEST_F(SendTest, TcpPacingBeforeEveryChunkButTheFirst) {
    // Three chunks have two gaps, and each gap takes one 20 ms sleep and one atMark query before
    // the next send. The last sleep, 1300 / 7 = 185 ms, is the pause before closing and depends on
    // the job length.
    fake.log = dir.touch("qzdll.log");
    std::string job(1300, 'z');
    ASSERT_EQ(sendx(job.data(), "10.1.2.3", 9100, 0, 1300, 0, 0, nullptr), 0);
    EXPECT_EQ(writeSizes(), (std::vector<std::uint32_t>{512, 512, 276}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"send 512", "atMark", "send 512", "atMark", "send 276",
                                                    "shutdown", "closeSocket"}));
    EXPECT_EQ(fake.sleeps, (std::vector<std::uint32_t>{20, 20, 1300 / 7}));
    const std::string log = readFile(fake.log);
    // k is the number of pacing rounds before a chunk: 0 for the first, which goes out at once,
    // and 1 for the later two, because the fake reports ready on the first query.
    EXPECT_NE(log.find(" k=0, skrv=0, nob=1 \n WriteFile( 512 ), ok=0, nob=0, skrv=512, wsae=0, lerr=0 \n"
                       " k=1, skrv=0, nob=0 \n WriteFile( 512 ), ok=0, nob=0, skrv=512, wsae=0, lerr=0 \n"
                       " k=1, skrv=0, nob=0 \n WriteFile( 276 ), ok=0, nob=0, skrv=276, wsae=0, lerr=0 \n"),
              std::string::npos)
        << log;
}

TEST_F(SendTest, TcpPacingWaitsAtMostTwentyRounds) {
    // Each pair is the call's result and the value it reports. Only a successful call that reports
    // 1 ends the wait, so the third query is the last. A 1024-byte job has two chunks and thus one
    // gap, which makes all counted queries belong to the same wait.
    fake.atMarkResults = {{-1, 0}, {0, 5}, {0, 1}}; // fails, busy, then ready
    std::string job(1024, 'z');
    ASSERT_EQ(sendx(job.data(), "10.1.2.3", 9100, 0, 1024, 0, 0, nullptr), 0);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "atMark"), 3);

    fake.calls.clear();
    // A hundred failing results are far more than the limit, so the count of 20 comes from the
    // limit and not from the results running out. The second chunk is sent after that anyway and
    // the job still succeeds.
    fake.atMarkResults.assign(100, {-1, 0});
    ASSERT_EQ(sendx(job.data(), "10.1.2.3", 9100, 0, 1024, 0, 0, nullptr), 0);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "atMark"), 20);
}

TEST_F(SendTest, TcpReplyAndPauseByReplyLength) {
    fake.socketReply = std::vector<std::uint8_t>(21, 0x55);
    char reply[32] = {};
    std::string job(700, 'j');
    ASSERT_EQ(sendx(job.data(), "10.1.2.3", 9100, 0, 700, 40, 32, reply), 0);
    EXPECT_EQ(std::string(reply), std::string(21, 0x55));
    // The three sleeps are the pacing before the second chunk (700 = 512 + 188), the caller's wait
    // of 40, and the close pause. With a reply read, that pause is taken from the reply's 21
    // bytes, giving 3 ms, and not from the 700 sent, which would give 100.
    EXPECT_EQ(fake.sleeps, (std::vector<std::uint32_t>{20, 40, 21 / 7}));
}

TEST_F(SendTest, TcpSendErrorIsResultTwo) {
    fake.writeFails = true;
    EXPECT_EQ(sendx("A", "10.1.2.3", 9100, 0, 0, 0, 0, nullptr), 2);
    EXPECT_EQ(fake.calls.back(), "closeSocket");
}

// A connection that failed has nothing left to take: no close pause.
TEST_F(SendTest, TcpFailedSendSkipsTheClosePause) {
    fake.writeFails = true;
    // The length is chosen so that the pause would be 7000 / 7 = 1000 ms, a value that can't be
    // mistaken for the 20 ms pacing sleeps.
    const std::string job(7000, 'f');
    EXPECT_EQ(sendx(job.data(), "10.1.2.3", 9100, 0, 7000, 0, 0, nullptr), 2);
    EXPECT_EQ(std::count(fake.sleeps.begin(), fake.sleeps.end(), 7000u / 7), 0);
}

// unacknowledged holds the byte counts reported by successive polls, and sleepsAfterPause the 10
// ms waits they should cause. A zero count ends the polling.
struct AckCase {
    const char *name;
    std::deque<std::uint32_t> unacknowledged;
    int result;
    std::vector<std::uint32_t> sleepsAfterPause;
};

void PrintTo(const AckCase &c, std::ostream *os) {
    *os << c.name;
}

class TcpAcknowledgeTest : public SendTest, public ::testing::WithParamInterface<AckCase> {};

// After the close pause the printer has up to 2 s (200 polls of 10 ms) more to acknowledge.
TEST_P(TcpAcknowledgeTest, UnacknowledgedBytesFailTheJob) {
    const AckCase &c = GetParam();
    fake.unacknowledged = c.unacknowledged;
    EXPECT_EQ(sendx("ABCDEFGHIJKLMN", "10.1.2.3", 9100, 0, 14, 0, 0, nullptr), c.result);
    // The job is 14 bytes in one chunk, so no pacing sleep comes first and the close pause of 14 /
    // 7 = 2 ms is the first entry to skip. A longer job would put pacing sleeps in front and break
    // this offset.
    const std::vector<std::uint32_t> after(fake.sleeps.begin() + 1, fake.sleeps.end()); // after the 2 ms pause
    EXPECT_EQ(after, c.sleepsAfterPause);
    EXPECT_EQ(fake.calls.back(), "closeSocket");
}

// {14, 14, 3, 0} gives three waits, one for each nonzero count, and then success. In the last case
// the count stays at 14 through 200 waits of 10 ms, and the job fails with 2 although all bytes
// were sent.
INSTANTIATE_TEST_SUITE_P(Cases, TcpAcknowledgeTest,
                         ::testing::Values(AckCase{"AllAcknowledged", {}, 0, {}},
                                           AckCase{"AcknowledgedWhileWaiting", {14, 14, 3, 0}, 0, {10, 10, 10}},
                                           AckCase{"NeverAcknowledged", {14}, 2, std::vector<std::uint32_t>(200, 10)}),
                         PrintedName());

// A plain file named as the port is written in one piece and cut where the job ends; the
// caller's descriptor is never cut.
TEST_F(SendTest, PlainFilePortIsWrittenWholeAndCut) {
    // Marking handle 6 as a regular file changes the route for LPT1: one write of 1300 bytes in
    // place of 512-byte chunks, and a truncate before the close where a device would be drained.
    fake.regularFiles.insert(6);
    const std::string job(1300, 'p');
    EXPECT_EQ(sendx(job.data(), "LPT1", 0, 0, 1300, 0, 0, nullptr), 0);
    EXPECT_EQ(writeSizes(), std::vector<std::uint32_t>{1300});
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open dev:LPT1 exclusive", "setTimeouts", "setTimeouts",
                                                    "purge 6", "write 6 1300", "truncate 6", "close 6"}));
    fake.calls.clear();
    // The handle decides and not the name: COM1 is passed, but the write goes to the regular file
    // behind handle 6, and no truncate follows because the caller owns it.
    EXPECT_EQ(sendx("AB", "COM1", 9600, 6, 2, 0, 0, nullptr), 0);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"write 6 2"});
    fake.calls.clear();
    char buf[16] = {};
    EXPECT_EQ(rwPP(1, buf, "LPT1", 0, 0), 0);
    // rwPP cuts the file after its 4-byte command and before the read, and as on a device it
    // doesn't purge.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open dev:LPT1 exclusive", "setTimeouts", "setTimeouts",
                                                    "write 6 4", "truncate 6", "read 6 16", "close 6"}));
}

// A failed truncate gives the same result as a failed write, even though the data itself was
// written.
TEST_F(SendTest, PlainFileThatCannotBeCutFailsTheJob) {
    fake.regularFiles.insert(6);
    fake.truncateFails = true;
    EXPECT_EQ(sendx("AB", "LPT1", 0, 0, 2, 0, 0, nullptr), 2);
}

// A port the library opened is closed only once the job's output has left it, the wait
// bounded by the job's own write limit: 2 s for one 512-byte piece, 2 s more for each further
// piece, and never more than 2 s without progress.
struct DrainCase {
    std::uint32_t bytes;
    // The expected record: handle, longest time without progress, and total limit, both in
    // milliseconds.
    const char *drain;
};

void PrintTo(const DrainCase &c, std::ostream *os) {
    *os << "Bytes" << c.bytes;
}

class SendDrainTest : public SendTest, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(SendDrainTest, OutputLeavesBeforeThePortCloses) {
    const std::string job(GetParam().bytes, 'd');
    EXPECT_EQ(sendx(job.data(), "COM1", 9600, 0, static_cast<std::int32_t>(job.size()), 0, 0, nullptr), 0);
    ASSERT_GE(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls.end()[-2], GetParam().drain);
    EXPECT_EQ(fake.calls.back(), "close 5");
}

// The total grows with started pieces of 512 bytes: 512 is one piece and allows 2000 ms, 513
// starts a second and allows 4000, and 1300 needs three and allows 6000. The limit without
// progress stays at 2000 throughout.
INSTANTIATE_TEST_SUITE_P(Limits, SendDrainTest,
                         ::testing::Values(DrainCase{1, "drain 5 2000 2000"}, DrainCase{512, "drain 5 2000 2000"},
                                           DrainCase{513, "drain 5 2000 4000"},
                                           DrainCase{1300, "drain 5 2000 6000"}),
                         PrintedName());

// The same drain failure is run through sendx, rwPP and qzQuery. Each reports it as a failed write
// in its own result code and still closes the port, hence the three entries in the closed list at
// the end.
TEST_F(SendTest, OutputThatDoesNotLeaveIsAFailedWriteWithALogLine) {
    fake.drainFails = true;
    fake.log = dir.touch("qzdll.log");
    EXPECT_EQ(sendx("AB", "COM1", 9600, 0, 2, 0, 0, nullptr), 2);
    EXPECT_EQ(fake.calls.back(), "close 5");
    EXPECT_NE(readFile(fake.log).find(" output not drained, limit=2000 ms, lerr=1460 \n"), std::string::npos)
        << readFile(fake.log);
    char buf[16] = {};
    EXPECT_EQ(rwPP(3, buf, "COM1", 9600, 0), 2);
    EXPECT_EQ(fake.calls.back(), "close 5");
    // A reply is made available so that the query's failure can only come from the drain and not
    // from a missing answer.
    fake.readData = {0x12};
    char reply[4] = {};
    std::int32_t count = -1;
    EXPECT_EQ(qzQuery("\x10\x04\x01", 3, "COM1", 9600, 0, 100, reply, 4, &count), QZ_QUERY_IO_FAILED);
    EXPECT_EQ(fake.calls.back(), "close 5");
    EXPECT_EQ(fake.closed, (std::vector<Handle>{kCom, kCom, kCom}));
}

// --- rwPP

struct ArgumentCase {
    const char *label;
    std::int32_t idx;
    bool buf;
    const char *port;
    std::int32_t baud;
    std::int32_t hdv;
    const char *value; // text in buf
    int result;
};

void PrintTo(const ArgumentCase &c, std::ostream *os) {
    *os << c.label;
}

class RwppArgumentTest : public SendTest, public ::testing::WithParamInterface<ArgumentCase> {};

// The empty call list is the point: a refused call must not have opened, written to or closed
// anything.
TEST_P(RwppArgumentTest, RefusedBeforeAnythingIsOpened) {
    const ArgumentCase &c = GetParam();
    char buf[80] = {};
    // Copying at most one byte less than the zero-filled buffer keeps the text terminated. The
    // buffer is larger than the 60-byte value, so the value is refused for its length and not cut
    // short here.
    std::strncpy(buf, c.value, sizeof buf - 1);
    EXPECT_EQ(rwPP(c.idx, c.buf ? buf : nullptr, c.port, c.baud, c.hdv), c.result);
    EXPECT_TRUE(fake.calls.empty());
}

// The case table keeps a bare pointer into this string, so it has to outlive the tests; a
// temporary would leave that pointer dangling. At 60 bytes it is one longer than the longest
// accepted value.
const std::string kValue60(60, '7');

// Result 9 covers a null buffer, an index outside 1 to 23 and 101, and a missing port with handle
// 0 or -1. A baud of 960517 selects the extended table, where 10 means an index outside 51 to 73
// and 11 an index without an entry or a value that is too long. The null buffer is checked first,
// so it gives 9 even with the extended baud.
INSTANTIATE_TEST_SUITE_P(
    Checks, RwppArgumentTest,
    ::testing::Values(ArgumentCase{"NullBuf", 1, false, "COM1", 9600, 0, "", 9},
                      ArgumentCase{"IndexZero", 0, true, "COM1", 9600, 0, "", 9},
                      ArgumentCase{"IndexNegative", -5, true, "COM1", 9600, 0, "", 9},
                      ArgumentCase{"Index24", 24, true, "COM1", 9600, 0, "", 9},
                      ArgumentCase{"Index100", 100, true, "COM1", 9600, 0, "", 9},
                      ArgumentCase{"Index102", 102, true, "COM1", 9600, 0, "", 9},
                      ArgumentCase{"NoPortNoHandle", 1, true, nullptr, 9600, 0, "", 9},
                      ArgumentCase{"NoPortNoneHandle", 1, true, nullptr, 9600, -1, "", 9},
                      ArgumentCase{"NullBufBeforeExtended", 60, false, "COM1", 960517, 0, "", 9},
                      ArgumentCase{"Extended23", 23, true, "1.2.3.4", 960517, 0, "", 10},
                      ArgumentCase{"Extended50", 50, true, "1.2.3.4", 960517, 0, "", 10},
                      ArgumentCase{"Extended74", 74, true, "1.2.3.4", 960517, 0, "", 10},
                      ArgumentCase{"Extended101", 101, true, "1.2.3.4", 960517, 0, "", 10},
                      ArgumentCase{"Extended51Empty", 51, true, "1.2.3.4", 960517, 0, "5", 11},
                      ArgumentCase{"Extended52Empty", 52, true, "1.2.3.4", 960517, 0, "5", 11},
                      ArgumentCase{"Extended53Empty", 53, true, "1.2.3.4", 960517, 0, "5", 11},
                      ArgumentCase{"Extended54Empty", 54, true, "1.2.3.4", 960517, 0, "5", 11},
                      ArgumentCase{"Extended58Empty", 58, true, "1.2.3.4", 960517, 0, "5", 11},
                      ArgumentCase{"ExtendedValueTooLong", 60, true, "1.2.3.4", 960517, 0, kValue60.c_str(),
                                   11}),
    PrintedName());

struct EntryCase {
    std::int32_t idx;
    const char *bytes; // hex of what is written
    bool reads;
};

void PrintTo(const EntryCase &c, std::ostream *os) {
    *os << "Index" << c.idx;
}

class RwppEntryTest : public SendTest, public ::testing::WithParamInterface<EntryCase> {};

// rwPP takes no buffer size and asks for 16 bytes when it reads, so a caller has to supply at
// least that much. The dots show that it neither clears the buffer nor adds a terminator: after
// the three bytes read, the fourth is still 2e.
TEST_P(RwppEntryTest, WritesTheEntryAndReadsAnswers) {
    const EntryCase &c = GetParam();
    fake.readData = {0x5f, 0x41, 0x00};
    char buf[16];
    std::memset(buf, '.', sizeof buf);
    EXPECT_EQ(rwPP(c.idx, buf, "COM1", 9600, 0), 0);
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(toHex(fake.writes[0]), c.bytes);
    const bool read = std::find(fake.calls.begin(), fake.calls.end(), "read 5 16") != fake.calls.end();
    EXPECT_EQ(read, c.reads);
    if (c.reads) {
        EXPECT_EQ(fake.sleeps, std::vector<std::uint32_t>{200});
        EXPECT_EQ(toHex(std::string(buf, 4)), "5f 41 00 2e");
    } else {
        EXPECT_TRUE(fake.sleeps.empty());
    }
    EXPECT_EQ(fake.closed, std::vector<Handle>{kCom});
}

// The command bytes can't be computed from the index. The last byte goes from 09 at index 10
// straight to 10 at index 11, and indexes 3, 4 and 8 use a three-byte command. Index 23 is the
// entry here that writes without waiting or reading.
INSTANTIATE_TEST_SUITE_P(
    Tables, RwppEntryTest,
    ::testing::Values(EntryCase{1, "1d 67 34 01", true}, EntryCase{2, "1d 67 34 02", true},
                      EntryCase{3, "1d 49 42", true}, EntryCase{4, "1d 49 43", true},
                      EntryCase{5, "1d 67 34 05", true}, EntryCase{6, "1d 67 34 06", true},
                      EntryCase{7, "1d 67 34 07", true}, EntryCase{8, "1d 49 41", true},
                      EntryCase{9, "1d 67 34 08", true}, EntryCase{10, "1d 67 34 09", true},
                      EntryCase{11, "1d 67 34 10", true}, EntryCase{12, "1d 67 34 11", true},
                      EntryCase{13, "1d 67 34 12", true}, EntryCase{14, "1d 67 34 13", true},
                      EntryCase{15, "1d 67 34 14", true}, EntryCase{16, "1d 67 34 15", true},
                      EntryCase{17, "1d 67 34 16", true}, EntryCase{18, "1d 67 34 17", true},
                      EntryCase{19, "1d 67 34 18", true}, EntryCase{20, "1d 67 34 19", true},
                      EntryCase{21, "1d 67 34 1a", true}, EntryCase{22, "1d 67 34 1b", true},
                      EntryCase{23, "1d 67 38 01", false}, EntryCase{101, "10 04 01", true}),
    PrintedName());

struct ExtendedCase {
    std::int32_t idx;
    const char *bytes; // the entry, then the value "5"
};

void PrintTo(const ExtendedCase &c, std::ostream *os) {
    *os << "Index" << c.idx;
}

class RwppExtendedTest : public SendTest, public ::testing::WithParamInterface<ExtendedCase> {};

// The value's text follows the four command bytes without its terminator, so "5" adds the single
// byte 35. The special baud value stands in the place of the TCP port number and is not used as
// one.
TEST_P(RwppExtendedTest, AppendsTheValueAndGoesToPort9100) {
    const ExtendedCase &c = GetParam();
    char buf[16] = "5";
    EXPECT_EQ(rwPP(c.idx, buf, "10.1.2.3", 960517, 0), 0);
    ASSERT_EQ(fake.writes.size(), 1u);
    EXPECT_EQ(toHex(fake.writes[0]), c.bytes);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"send " + std::to_string(fake.writes[0].size()),
                                                    "shutdown", "closeSocket"}))
        << "no read, no pause";
}

// Index 58 is absent because it has no entry, so 57 ends in 07 and 59 in 08. The last byte skips
// from 09 to 10 as in the plain table, and index 73 goes back to 01.
INSTANTIATE_TEST_SUITE_P(
    Table, RwppExtendedTest,
    ::testing::Values(ExtendedCase{55, "1d 67 38 05 35"}, ExtendedCase{56, "1d 67 38 06 35"},
                      ExtendedCase{57, "1d 67 38 07 35"}, ExtendedCase{59, "1d 67 38 08 35"},
                      ExtendedCase{60, "1d 67 38 09 35"}, ExtendedCase{61, "1d 67 38 10 35"},
                      ExtendedCase{62, "1d 67 38 11 35"}, ExtendedCase{63, "1d 67 38 12 35"},
                      ExtendedCase{64, "1d 67 38 13 35"}, ExtendedCase{65, "1d 67 38 14 35"},
                      ExtendedCase{66, "1d 67 38 15 35"}, ExtendedCase{67, "1d 67 38 16 35"},
                      ExtendedCase{68, "1d 67 38 17 35"}, ExtendedCase{69, "1d 67 38 18 35"},
                      ExtendedCase{70, "1d 67 38 19 35"}, ExtendedCase{71, "1d 67 38 1a 35"},
                      ExtendedCase{72, "1d 67 38 1b 35"}, ExtendedCase{73, "1d 67 38 01 35"}),
    PrintedName());

TEST_F(SendTest, ExtendedValueOfFiftyNineBytesFits) {
    char buf[64] = {};
    std::memset(buf, 'v', 59);
    EXPECT_EQ(rwPP(60, buf, "10.1.2.3", 960517, 0), 0);
    ASSERT_EQ(fake.writes.size(), 1u);
    // Four command bytes plus the 59 of the value make 63; one byte more in the value is refused
    // with 11.
    EXPECT_EQ(fake.writes[0].size(), 63u);
}

// A null port is refused only when there is no usable handle. With handle 42 the call writes its
// three bytes, reads, and leaves the handle open.
TEST_F(SendTest, NullPortWithCallersHandleIsTheEmptyName) {
    char buf[16] = {};
    fake.readData = {0x16};
    EXPECT_EQ(rwPP(101, buf, nullptr, 9600, 42), 0);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"write 42 3", "read 42 16"}));
    EXPECT_EQ(buf[0], 0x16);
}

TEST_F(SendTest, RwppTcpReadsAfterTwoPauses) {
    fake.socketReply = {'Q', 'Z'};
    char buf[16] = {};
    EXPECT_EQ(rwPP(3, buf, "10.1.2.3", 9100, 0), 0);
    // A TCP read is preceded by two pauses of 200 ms, where a serial read has one.
    EXPECT_EQ(fake.sleeps, (std::vector<std::uint32_t>{200, 200}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"send 3", "receive 16", "shutdown", "closeSocket"}));
    EXPECT_STREQ(buf, "QZ");
}

TEST_F(SendTest, RwppFailedWriteIsResultTwoWithoutRead) {
    fake.writeFails = true;
    char buf[16] = {};
    EXPECT_EQ(rwPP(1, buf, "COM1", 9600, 0), 2);
    EXPECT_EQ(
        std::count_if(fake.calls.begin(), fake.calls.end(), [](auto &c) { return c.rfind("read", 0) == 0; }),
        0);
}

TEST_F(SendTest, RwppUnopenablePortIsResultOne) {
    char buf[16] = {};
    EXPECT_EQ(rwPP(1, buf, "COM7", 9600, 0), 1);
}

TEST_F(SendTest, RwppLogLines) {
    fake.log = dir.touch("qzdll.log");
    fake.readData = {0x49};
    char buf[16] = {};
    ASSERT_EQ(rwPP(8, buf, "LPT1", 0, 0), 0);
    std::string log = readFile(fake.log);
    char header[128];
    // The log contains the buffer's address, which differs between runs, so the expected header is
    // formatted here with the same pointer.
    std::snprintf(header, sizeof header,
                  "\n in rwPP, idx=8, buf=%p, port=LPT1, baud=0, hdv=0, tm=1700000000 \n",
                  static_cast<void *>(buf));
    EXPECT_EQ(log.rfind(header, 0), 0u) << log;
    EXPECT_NE(log.find(" cmds=  1d 49 41\n in openCOM at"), std::string::npos) << log;
    // LPT1 is not a serial line, so the write follows the timeout set-up directly, without the
    // gcs, scs and modem state lines that COM1 logs in between. buf0 is the first byte read, in
    // hex.
    EXPECT_NE(log.find(" setto=1 \n"
                       " WriteFile( 3 ), nob=3, ok=1, skrv=0, tm=1700000000 \n"
                       " ReadFile( 16 ), nob=1, ok=1, skrv=0, buf0=49, tm=1700000000 \n"
                       " out rwpp, tm=1700000000 \n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("PurgeComm"), std::string::npos);
}

// --- settings

struct KeyCase {
    const char *key;
    const char *match;
};

void PrintTo(const KeyCase &c, std::ostream *os) {
    *os << (c.key ? identifier(c.key) : "Null");
}

class SetModelTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SetModelTest, KeySelectsProductId) {
    // The match lives in shared state that outlasts a test, so each case sets it first and doesn't
    // depend on the order of the cases.
    state() = LibraryState{usbMatchFor("5a13"), "QZ-4100", 143};
    EXPECT_EQ(setModel(GetParam().key), 0);
    EXPECT_EQ(state().usbMatch, GetParam().match) << GetParam().key;
}

// Keys are compared without regard to case but over their full length: "qz324" and "qz3240x" don't
// count as "qz3240". Those two, the empty key and null end with the preset match, and setModel
// returns 0 for them as well, so its result doesn't tell a caller whether the key was known.
INSTANTIATE_TEST_SUITE_P(
    Keys, SetModelTest,
    ::testing::Values(KeyCase{"qz3240", "vid_fa57&pid_5a11"}, KeyCase{"QZ3240", "vid_fa57&pid_5a11"},
                      KeyCase{"qz4100", "vid_fa57&pid_5a10"}, KeyCase{"qz1650", "vid_fa57&pid_5a13"},
                      KeyCase{"QzKw3", "vid_fa57&pid_5a12"}, KeyCase{"qz1310f", "vid_fa57&pid_5a14"},
                      KeyCase{"qzkw3-usb", "vid_fa57&pid_5a15"}, KeyCase{"QZRB3-USB", "vid_fa57&pid_5a16"},
                      KeyCase{"qzrb2-usb", "vid_fa57&pid_5a17"}, KeyCase{"rb7700", "vid_fa57&pid_5a18"},
                      KeyCase{"qz3240x", "vid_fa57&pid_5a13"}, KeyCase{"qz324", "vid_fa57&pid_5a13"},
                      KeyCase{"", "vid_fa57&pid_5a13"}, KeyCase{nullptr, "vid_fa57&pid_5a13"}),
    PrintedName());

TEST(SetModelDefaultTest, InitialMatchIsTheFirstRow) {
    EXPECT_EQ(usbMatchFor("5a10"), "vid_fa57&pid_5a10");
}

struct ColorCase {
    std::int32_t argument;
    std::uint8_t stored;
};

void PrintTo(const ColorCase &c, std::ostream *os) {
    *os << "Argument" << signedNumber(c.argument);
}

class SetColorTest : public ::testing::TestWithParam<ColorCase> {};

// Values out of range are neither refused nor clamped; the upper bits are dropped. So 384 (0x180)
// is stored as 128, 256 as 0 and -1 as 255.
TEST_P(SetColorTest, StoresTheLowByte) {
    EXPECT_EQ(setColor(GetParam().argument), 0);
    EXPECT_EQ(state().darknessThreshold, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Values, SetColorTest,
                         ::testing::Values(ColorCase{384, 128}, ColorCase{143, 143}, ColorCase{0, 0},
                                           ColorCase{255, 255}, ColorCase{256, 0}, ColorCase{-1, 255},
                                           ColorCase{0x7fffff01, 1}),
                         PrintedName());

// Runs without the fake platform, so just the fixed return values are pinned; sendy returns 0 here
// although no port has been registered, and getModel accepts a null pointer.
TEST(MiscExportsTest, SendyAndTemplateLeftovers) {
    EXPECT_EQ(sendy("x", "COM1", 9600, 0, 1, 1, 1, nullptr), 0);
    EXPECT_EQ(fnQzdll(), 42);
    EXPECT_EQ(nQzdll, 0);
    EXPECT_EQ(getModel(nullptr), 0);
}

} // namespace
} // namespace qz::testing
