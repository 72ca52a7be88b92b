// qzSendStream: a job read piece by piece as it is sent, on plain files, FIFOs and loopback TCP;
// the bytes arrive exactly, the memory held does not depend on the job's length, and a failed
// input, a cancel or a missing reader end the job with the matching result.
#include "loopback.h"
#include "test_support.h"

#include "qz4100.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qz::testing {
namespace {

std::string patternOf(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

// Hands out a string in pieces of the given sizes (repeated), then fails or ends; records the
// largest capacity asked for.
struct Source {
    std::string bytes;
    std::vector<int> sizes{QZ_STREAM_PIECE};
    bool failAtEnd = false;
    std::size_t at = 0;
    std::size_t calls = 0;
    int largestAsk = 0;

    static int32_t QZ_CALL read(char *buffer, int32_t capacity, void *context) {
        auto *s = static_cast<Source *>(context);
        s->largestAsk = std::max(s->largestAsk, capacity);
        const int want = s->sizes[s->calls++ % s->sizes.size()];
        const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(want),
                                                     static_cast<std::size_t>(capacity), s->bytes.size() - s->at});
        if (n == 0)
            return s->failAtEnd ? -1 : 0;
        std::memcpy(buffer, s->bytes.data() + s->at, n);
        s->at += n;
        return static_cast<int32_t>(n);
    }
};

struct Reports {
    std::vector<std::pair<int32_t, int32_t>> sending; // done, total
    int cancelAfter = -1;
    static int32_t QZ_CALL progress(int32_t stage, int32_t done, int32_t total, void *context) {
        auto *r = static_cast<Reports *>(context);
        if (stage == QZ_PROGRESS_SENDING)
            r->sending.emplace_back(done, total);
        return r->cancelAfter >= 0 && static_cast<int>(r->sending.size()) > r->cancelAfter;
    }
};

struct StreamCase {
    const char *label;
    std::size_t length;
    std::vector<int> sizes;
};
void PrintTo(const StreamCase &c, std::ostream *os) {
    *os << c.label;
}

class StreamToFileTest : public ::testing::TestWithParam<StreamCase> {
protected:
    TempDir dir;
};

// A plain file holds the whole job, and only it (an older, longer job's tail is cut).
TEST_P(StreamToFileTest, FileHoldsExactlyTheJob) {
    const std::string out = dir.path("port.bin");
    std::ofstream(out) << std::string(3 * QZ_STREAM_PIECE, 'o');
    Source src{patternOf(GetParam().length), GetParam().sizes};
    EXPECT_EQ(qzSendStream(Source::read, &src, -1, out.c_str(), 9600, 0), QZ_STREAM_SENT);
    EXPECT_EQ(readFile(out), src.bytes);
    EXPECT_EQ(src.largestAsk, QZ_STREAM_PIECE);
}

INSTANTIATE_TEST_SUITE_P(Pieces, StreamToFileTest,
                         ::testing::Values(StreamCase{"Empty", 0, {QZ_STREAM_PIECE}},
                                           StreamCase{"OneByte", 1, {QZ_STREAM_PIECE}},
                                           StreamCase{"WholePieces", 4 * QZ_STREAM_PIECE, {QZ_STREAM_PIECE}},
                                           StreamCase{"OddPieces", 200000, {1, 511, 513, 65535, 7}},
                                           StreamCase{"LargerThanAPieceAsked", 150000, {1 << 20}}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(StreamTest, ProgressCountsBytesSoFarAndTheLengthWhenKnown) {
    TempDir dir;
    const std::string out = dir.touch("out.bin");
    for (const std::int64_t length : {std::int64_t(2000), std::int64_t(-1), std::int64_t(1) << 33}) {
        Source src{patternOf(2000), {1500}};
        Reports reports;
        qzSetProgress(Reports::progress, &reports);
        EXPECT_EQ(qzSendStream(Source::read, &src, length, out.c_str(), 9600, 0), QZ_STREAM_SENT);
        qzSetProgress(nullptr, nullptr);
        const int32_t total = length == 2000 ? 2000 : -1;
        // A plain file takes each piece in one write.
        const std::vector<std::pair<int32_t, int32_t>> want{{0, total}, {1500, total}, {2000, total}};
        EXPECT_EQ(reports.sending, want) << "length " << length;
    }
}

TEST(StreamTest, FailedInputEndsTheJobAndSaysSo) {
    TempDir dir;
    const std::string out = dir.touch("out.bin");
    Source src{patternOf(3000), {1000}, true};
    EXPECT_EQ(qzSendStream(Source::read, &src, -1, out.c_str(), 9600, 0), QZ_STREAM_INPUT_FAILED);
    EXPECT_EQ(readFile(out), src.bytes) << "what was read before the failure was sent";
}

TEST(StreamTest, CancelStopsReading) {
    TempDir dir;
    const std::string out = dir.touch("out.bin");
    Source src{patternOf(10 * QZ_STREAM_PIECE)};
    Reports reports;
    reports.cancelAfter = 2;
    qzSetProgress(Reports::progress, &reports);
    EXPECT_EQ(qzSendStream(Source::read, &src, -1, out.c_str(), 9600, 0), QZ_STREAM_IO_FAILED);
    qzSetProgress(nullptr, nullptr);
    EXPECT_EQ(src.calls, 2u) << "no piece is read after the cancel";
}

TEST(StreamTest, BadArgumentsOpenNothing) {
    TempDir dir;
    const std::string out = dir.path("never.bin");
    Source src{"x"};
    EXPECT_EQ(qzSendStream(nullptr, &src, -1, out.c_str(), 9600, 0), QZ_STREAM_BAD_ARGUMENTS);
    EXPECT_EQ(qzSendStream(Source::read, &src, -1, nullptr, 9600, 0), QZ_STREAM_BAD_ARGUMENTS);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(qzSendStream(Source::read, &src, -1, (dir.path("none") + "/port").c_str(), 9600, 0),
              QZ_STREAM_OPEN_FAILED);
    EXPECT_EQ(src.calls, 0u);
}

// On TCP the pieces become 512-byte chunks across piece boundaries, paced like sendx's.
TEST(StreamTest, TcpJobArrivesWholeAcrossPieces) {
    Listener listener;
    ASSERT_TRUE(listener.ok());
    listener.collect();
    Source src{patternOf(2100), {700, 1, 1399}};
    EXPECT_EQ(qzSendStream(Source::read, &src, 2100, "127.0.0.1", listener.port(), 0), QZ_STREAM_SENT);
    listener.join();
    EXPECT_EQ(toHex(listener.received), toHex(src.bytes));
}

// A FIFO nobody reads is a port that cannot be opened, at once; one read by a printer gets the job.
TEST(StreamTest, FifoWithoutReaderFailsAndWithReaderReceives) {
    TempDir dir;
    const std::string fifo = dir.path("lpt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Source lost{patternOf(100)};
    EXPECT_EQ(qzSendStream(Source::read, &lost, -1, fifo.c_str(), 9600, 0), QZ_STREAM_OPEN_FAILED);
    EXPECT_EQ(lost.calls, 0u);

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Source src{patternOf(5000), {999}};
    EXPECT_EQ(qzSendStream(Source::read, &src, -1, fifo.c_str(), 9600, 0), QZ_STREAM_SENT);
    std::string got(8000, '\0');
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    ASSERT_EQ(n, 5000);
    got.resize(5000);
    EXPECT_EQ(got, src.bytes);
}

} // namespace
} // namespace qz::testing
