// The NV bit image exports: the registration list, DefBitmap's results, list handling, message
// and log lines on the fake platform, PrnBitmap's bytes, and whole definitions end to end into a
// regular file and to a loopback TCP listener.
#include "bmp/workspace.h"
#include "exports/image_list.h"
#include "bitmap_writer.h"
#include "fake_platform.h"
#include "param_names.h"
#include "qz4100.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace qz::bitmap;
using bmptest::Bmp;
using bmptest::Bytes;
using bmptest::hex;

namespace {

constexpr qz::Handle kPrinter = 5;

bool tenByThree(std::uint32_t x, std::uint32_t y) {
    return (y == 0 && x == 0) || (y == 1 && (x == 4 || x == 5)) || (y == 2 && (x == 0 || x == 9));
}
const char *kTenByThreeBlock = "02 00 01 00 05 00 00 00 02 02 00 00 00 01 00 00 00 00 00 00";

bool bottomRightOnly(std::uint32_t x, std::uint32_t y) {
    return x == 8 && y == 9;
}

Bytes patched(Bytes file, std::size_t at, std::uint32_t value, int width = 4) {
    for (int i = 0; i < width; ++i)
        file[at + i] = std::uint8_t(value >> (8 * i));
    return file;
}

// A folder of test files, removed afterwards.
class Files {
public:
    Files()
        : m_dir(std::filesystem::temp_directory_path() /
                ("qz_bitmap_" + std::to_string(::getpid()) + "_" + std::to_string(s_next++))) {
        std::filesystem::create_directories(m_dir);
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string path(const std::string &name) const { return (m_dir / name).string(); }
    std::string write(const std::string &name, const Bytes &bytes) const {
        const std::string p = path(name);
        EXPECT_TRUE(bmptest::writeFile(p, bytes));
        return p;
    }

private:
    static inline int s_next = 0;
    std::filesystem::path m_dir;
};

// The good and bad files every case can register by kind.
std::string makeFile(const Files &files, const std::string &kind) {
    const Bytes ten = bmptest::fromPicture(10, 3, 1, tenByThree).bytes();
    if (kind == "ten")
        return files.write("ten.bmp", ten);
    if (kind == "nine")
        return files.write("nine.bmp", bmptest::fromPicture(9, 10, 1, bottomRightOnly).bytes());
    if (kind == "text")
        return files.write("notes.bmp",
                           Bytes{'H', 'e', 'l', 'l', 'o', ',', ' ', 'p', 'r', 'i', 'n', 't', 'e', 'r', '\n'});
    if (kind == "width0")
        return files.write("w0.bmp", patched(ten, 18, 0));
    if (kind == "height0")
        return files.write("h0.bmp", patched(ten, 22, 0));
    if (kind == "bpp2")
        return files.write("bpp2.bmp", patched(ten, 28, 2, 2));
    if (kind == "offset")
        return files.write("offset.bmp", patched(ten, 10, 4096));
    if (kind == "short") {
        Bytes cut = ten;
        cut.resize(cut.size() - 5);
        return files.write("short.bmp", cut);
    }
    if (kind == "extra") {
        Bytes longer = ten;
        longer.insert(longer.end(), 4, 0xAA);
        return files.write("extra.bmp", longer);
    }
    if (kind == "topdown")
        return files.write("topdown.bmp", patched(ten, 22, std::uint32_t(-3)));
    if (kind == "huge")
        return files.write("huge.bmp",
                           patched(patched(Bytes(ten.begin(), ten.begin() + 60), 18, 60000), 22, 60000));
    if (kind == "missing")
        return files.path("missing.bmp");
    if (kind == "fifo") {
        const std::string p = files.path("pipe.bmp");
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
        return p;
    }
    if (kind == "dir") {
        std::filesystem::create_directories(files.path("folder.bmp"));
        return files.path("folder.bmp");
    }
    ADD_FAILURE() << "unknown kind " << kind;
    return {};
}

class BitmapExports : public qz::testing::FakePlatformTest {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        fake.devices["dev:PRN"] = kPrinter;
        RegBitmap("");
        setColor(143);
    }
    void TearDown() override {
        RegBitmap("");
        setAllocator(nullptr);
        FakePlatformTest::TearDown();
    }
    Bytes sent() const {
        Bytes all;
        for (const auto &w : fake.writes)
            all.insert(all.end(), w.begin(), w.end());
        return all;
    }
    // The number of listed paths, found by registering one more and clearing it again.
    int listed() {
        const int n = RegBitmap("probe.bmp");
        if (n == kListFull)
            return kMaxImages;
        // Take the probe off again: re-register what was there.
        return n - 1;
    }

    Files files;
};

// ---- RegBitmap -----------------------------------------------------------------------------------

struct RegCase {
    const char *name;
    int prefill;
    int pathLength; // -1: null
    int result;
};

void PrintTo(const RegCase &c, std::ostream *os) {
    *os << c.name;
}

class RegBitmapLimits : public BitmapExports, public ::testing::WithParamInterface<RegCase> {};

TEST_P(RegBitmapLimits, GivesThisResult) {
    const RegCase &c = GetParam();
    for (int i = 0; i < c.prefill; ++i)
        ASSERT_EQ(RegBitmap("a.bmp"), i + 1);
    const std::string path(std::size_t(std::max(0, c.pathLength)), 'p');
    EXPECT_EQ(RegBitmap(c.pathLength < 0 ? nullptr : path.c_str()), c.result);
}

INSTANTIATE_TEST_SUITE_P(List, RegBitmapLimits,
                         ::testing::Values(RegCase{"FirstPath", 0, 5, 1}, RegCase{"EmptyClears", 3, 0, 0},
                                           RegCase{"NullClears", 3, -1, 0}, RegCase{"Path511", 0, 511, 1},
                                           RegCase{"Path512", 0, 512, kPathTooLong},
                                           RegCase{"Slot255", 254, 5, 255},
                                           RegCase{"Slot256", 255, 5, kListFull},
                                           RegCase{"FullBeforeLength", 255, 512, kListFull},
                                           RegCase{"EmptyClearsFull", 255, 0, 0}),
                         qz::testing::PrintedName());

// ---- DefBitmap: results and the list afterwards ---------------------------------------------------

struct DefCase {
    const char *name;
    std::vector<const char *> registered; // kinds
    const char *fnp;                      // a kind, "" or nullptr
    const char *port;
    std::int32_t hdv;
    std::int32_t result;
    int listedAfter;
    bool messageBox;
};

void PrintTo(const DefCase &c, std::ostream *os) {
    *os << c.name;
}

class DefBitmapResult : public BitmapExports, public ::testing::WithParamInterface<DefCase> {};

TEST_P(DefBitmapResult, GivesThisResultAndLeavesTheList) {
    const DefCase &c = GetParam();
    for (const char *kind : c.registered)
        RegBitmap(makeFile(files, kind).c_str());
    const std::string fnp = c.fnp && *c.fnp ? makeFile(files, c.fnp) : "";
    EXPECT_EQ(DefBitmap(c.fnp ? fnp.c_str() : nullptr, c.port, 0, c.hdv), c.result);
    EXPECT_EQ(listed(), c.listedAfter);
    if (c.result != 0)
        EXPECT_TRUE(fake.writes.empty()) << "sent " << fake.writes.size() << " pieces";
    if (c.messageBox) {
        ASSERT_EQ(fake.messages.size(), 1u);
        EXPECT_EQ(fake.messages[0].first, "Dravonix POS Printer DLL");
        EXPECT_EQ(fake.messages[0].second, "file format is not supported");
    } else {
        EXPECT_TRUE(fake.messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefBitmapResult,
    ::testing::Values(DefCase{"Defines", {"ten", "nine"}, nullptr, "PRN", 0, 0, 0, false},
                      DefCase{"DefinesFnpAlone", {}, "ten", "PRN", 0, 0, 0, false},
                      DefCase{"NothingToDefine", {}, nullptr, "PRN", 0, 7, 0, false},
                      DefCase{"EmptyFnpNothingToDefine", {}, "", "PRN", 0, 7, 0, false},
                      DefCase{"NullPort", {"ten"}, nullptr, nullptr, 0, 5, 1, false},
                      DefCase{"EmptyPort", {"ten"}, "ten", "", 0, 5, 1, false},
                      DefCase{"NullPortNoHandle", {"ten"}, nullptr, nullptr, -1, 5, 1, false},
                      DefCase{"TextFileNamedBmp", {"ten"}, "text", "PRN", 0, 2, 2, false},
                      DefCase{"WidthZero", {"width0"}, nullptr, "PRN", 0, 2, 1, false},
                      DefCase{"HeightZero", {"height0"}, nullptr, "PRN", 0, 2, 1, false},
                      DefCase{"MissingFile", {"ten", "missing"}, nullptr, "PRN", 0, 2, 2, false},
                      DefCase{"Directory", {"dir"}, nullptr, "PRN", 0, 2, 1, false},
        // Opening a FIFO for reading would wait for a writer: it is not a file to read.
        DefCase{"Fifo", {"fifo"}, nullptr, "PRN", 0, 2, 1, false},
                      DefCase{"TwoBitsPerPixel", {"ten", "bpp2"}, nullptr, "PRN", 0, 6, 2, true},
                      DefCase{"PixelOffsetPastTheEnd", {"offset"}, nullptr, "PRN", 0, 6, 1, false},
                      DefCase{"CutShort", {"ten", "short"}, nullptr, "PRN", 0, 6, 2, false},
                      DefCase{"ExtraBytesAfterTheLastRow", {"extra"}, nullptr, "PRN", 0, 6, 1, false},
                      DefCase{"TopDownIsRead", {"topdown"}, nullptr, "PRN", 0, 0, 0, false},
                      DefCase{"HugeClaimInSixtyBytes", {"huge"}, nullptr, "PRN", 0, 6, 1, false},
                      // A bad file earlier in the list decides before a later one is looked at.
                      DefCase{"FirstFailureDecides", {"short", "bpp2"}, nullptr, "PRN", 0, 6, 2, false},
                      DefCase{"PortNotOpened", {"ten"}, nullptr, "NOPE", 0, 4, 1, false}),
    qz::testing::PrintedName());

// Two files of blocks 20 and 36 bytes: one 59-byte message, FS q 2, the blocks in list order.
TEST_F(BitmapExports, TwoFilesMakeOneFiftyNineByteMessage) {
    ASSERT_EQ(RegBitmap(makeFile(files, "ten").c_str()), 1);
    ASSERT_EQ(RegBitmap(makeFile(files, "nine").c_str()), 2);
    ASSERT_EQ(DefBitmap(nullptr, "PRN", 9600, 0), 0);
    ASSERT_EQ(fake.writes.size(), 1u);
    // The 9 x 10 picture: its one black dot (8, 9) is dot row 15 of column 8, bit 0x01 of byte 17.
    EXPECT_EQ(hex(sent()),
              std::string("1C 71 02 ") + kTenByThreeBlock +
                  " 02 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 "
                  "00 00 00 00 00 00 00");
    EXPECT_EQ(sent().size(), 59u);
}

// A 511-character fnp is ignored: alone it leaves nothing to define, with two listed files the
// two are defined.
TEST_F(BitmapExports, Fnp511IsIgnored) {
    const std::string longPath(511, 'x');
    EXPECT_EQ(DefBitmap(longPath.c_str(), "PRN", 0, 0), 7);
    RegBitmap(makeFile(files, "ten").c_str());
    RegBitmap(makeFile(files, "nine").c_str());
    EXPECT_EQ(DefBitmap(longPath.c_str(), "PRN", 0, 0), 0);
    EXPECT_EQ(hex(sent()).substr(0, 8), "1C 71 02");
}

// A path given while the list already holds 255 does not fit: nothing is written past the list,
// nothing is sent, the list stays as it was and the result says the list is full.
TEST_F(BitmapExports, FnpWithAFullListIsRefused) {
    const std::string ten = makeFile(files, "ten");
    for (int i = 0; i < kMaxImages; ++i)
        ASSERT_EQ(RegBitmap(ten.c_str()), i + 1);
    EXPECT_EQ(DefBitmap(ten.c_str(), "PRN", 0, 0), kListFull);
    EXPECT_TRUE(fake.writes.empty());
    EXPECT_EQ(listed(), kMaxImages);
    // The full list itself still defines: 255 blocks behind FS q 255.
    EXPECT_EQ(DefBitmap(nullptr, "PRN", 0, 0), 0);
    const Bytes message = sent();
    ASSERT_EQ(message.size(), 3u + 255 * 20);
    EXPECT_EQ(hex(message.data(), 3), "1C 71 FF");
    EXPECT_EQ(hex(message.data() + 3 + 254 * 20, 20), kTenByThreeBlock);
}

TEST_F(BitmapExports, DarknessThresholdFromSetColor) {
    Bmp bmp;
    bmp.width = 2;
    bmp.height = 1;
    bmp.bpp = 8;
    for (int i = 0; i < 256; ++i)
        bmp.palette.insert(bmp.palette.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    bmp.rows = {{199, 200}};
    const std::string path = files.write("grey.bmp", bmp.bytes());
    setColor(200);
    ASSERT_EQ(DefBitmap(path.c_str(), "PRN", 0, 0), 0);
    EXPECT_EQ(hex(sent()), "1C 71 01 01 00 01 00 01 00 00 00 00 00 00 00");
}

// No memory for the message, or for the transpose's working memory: 3, nothing sent, list kept.
TEST_F(BitmapExports, MemoryUnobtainable) {
    static int allowed;
    setAllocator([](std::size_t bytes) { return allowed-- > 0 ? std::malloc(bytes) : nullptr; });
    const std::string ten = makeFile(files, "ten");
    for (const int allocationsThatSucceed : {0, 1, 2}) {
        allowed = allocationsThatSucceed;
        EXPECT_EQ(DefBitmap(ten.c_str(), "PRN", 0, 0), 3) << allocationsThatSucceed;
        EXPECT_TRUE(fake.writes.empty());
    }
    setAllocator(nullptr);
    EXPECT_EQ(listed(), 3);
}

// An unreadable file cannot be opened: 2. Root reads everything, so as root the call runs in a
// child that has given up root first.
TEST_F(BitmapExports, UnreadableFile) {
    const std::string path = makeFile(files, "ten");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    auto attempt = [&] { return DefBitmap(path.c_str(), "PRN", 0, 0); };
    if (::geteuid() != 0) {
        EXPECT_EQ(attempt(), 2);
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(attempt());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

// ---- PrnBitmap -------------------------------------------------------------------------------------

struct PrnCase {
    std::int32_t n, mode, result;
    const char *bytes;
};

void PrintTo(const PrnCase &c, std::ostream *os) {
    *os << "Image" << qz::testing::signedNumber(c.n) << "Mode" << qz::testing::signedNumber(c.mode);
}

class PrnBitmapBytes : public BitmapExports, public ::testing::WithParamInterface<PrnCase> {};

TEST_P(PrnBitmapBytes, SendsFsP) {
    const PrnCase &c = GetParam();
    EXPECT_EQ(PrnBitmap(c.n, c.mode, "PRN", 0, 0), c.result);
    EXPECT_EQ(hex(sent()), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Modes, PrnBitmapBytes,
                         ::testing::Values(PrnCase{1, 0, 0, "1C 70 01 30"}, PrnCase{1, 1, 0, "1C 70 01 31"},
                                           PrnCase{2, 2, 0, "1C 70 02 32"}, PrnCase{1, 3, 0, "1C 70 01 33"},
                                           PrnCase{255, 4, 0, "1C 70 FF 30"},
                                           PrnCase{7, -1, 0, "1C 70 07 30"}, PrnCase{0, 0, 3, ""},
                                           PrnCase{256, 0, 3, ""}, PrnCase{-1, 1, 3, ""}),
                         qz::testing::PrintedName());

TEST_F(BitmapExports, PrnBitmapPortNotOpened) {
    EXPECT_EQ(PrnBitmap(1, 0, "NOPE", 0, 0), 1);
}

// ---- the diagnostic log ----------------------------------------------------------------------------

std::string readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string format(const char *fmt, const void *a, const void *b) {
    char line[256];
    std::snprintf(line, sizeof line, fmt, a, b);
    return line;
}

// The lines of one definition of a 2 x 1 24-bit picture, up to where sendx takes over.
TEST_F(BitmapExports, LogLinesOfADefinition) {
    fake.log = files.write("qzdll.log", {});
    Bmp bmp;
    bmp.width = 2;
    bmp.height = 1;
    bmp.bpp = 24;
    bmp.rows = {{0x10, 0x20, 0x30, 0xff, 0xfe, 0xfd}};
    const std::string path = files.write("two.bmp", bmp.bytes());
    const char *port = "PRN";
    ASSERT_EQ(DefBitmap(path.c_str(), port, 9600, 0), 0);
    const std::string log = readText(fake.log);
    const std::string ours = log.substr(0, log.find("\n in sendx"));
    std::string want = format(" DefBitmap( %p, %p, 9600, 0 ), fc=0, tm=1700000000 \n", path.c_str(), port);
    want += " fnp=" + path + " \n port=PRN \n";
    want += " fn[0]: " + path + " \n\n";
    want += " len=15 \n";
    want += " bsize=62, boff=54, bmw=2, bmh=1, bits=24, rgb=10 \n";
    want += " bmx=1 bmy=1 bx=6 sk=2 bsz=12 \n";
    want += " 10,20,30 \n ff,fe,fd \n";
    for (int i = 0; i < 6; ++i)
        want += " ff,ff,ff \n";
    // The head of the block before the transpose: the header and the one raster byte (pixel 0
    // black), then raster bytes that are blank.
    want += " k=5, bsz=12 \n";
    want += " 1  0  1  0  80  0  0  0  0  0  0  0 \n";
    want += " bmx=8, bmy=8, bsz=8 \n n=8, cnt=64 \n";
    EXPECT_EQ(ours, want);
    // Logging changes nothing that is sent.
    EXPECT_EQ(hex(sent()), "1C 71 01 01 00 01 00 01 00 00 00 00 00 00 00");
}

// ---- end to end on real ports ----------------------------------------------------------------------

// The system's own platform: a regular file given as the port name receives the whole message,
// and the unsupported-depth message box is one line on standard error.
TEST(BitmapEndToEnd, DefinesIntoARegularFile) {
    Files files;
    RegBitmap("");
    const std::string out = files.write("printer.bin", {});
    const Bmp bmp = bmptest::fromPicture(10, 3, 24, tenByThree);
    ASSERT_EQ(RegBitmap(files.write("a.bmp", bmp.bytes()).c_str()), 1);
    ASSERT_EQ(DefBitmap(nullptr, out.c_str(), 0, 0), 0);
    EXPECT_EQ(hex(bmptest::readFile(out)), std::string("1C 71 01 ") + kTenByThreeBlock);

    const std::string bad = makeFile(files, "bpp2");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DefBitmap(bad.c_str(), out.c_str(), 0, 0), 6);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Dravonix POS Printer DLL: file format is not supported\n");
    RegBitmap("");
}

// A TCP listener on the loopback address that collects everything until the peer closes.
class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 1) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            ADD_FAILURE() << "listener";
        m_port = ntohs(a.sin_port);
        m_received = std::async(std::launch::async, [fd = m_fd] {
            Bytes all;
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0)
                return all;
            timeval tv{30, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::uint8_t buf[4096];
            ssize_t n;
            while ((n = ::recv(c, buf, sizeof buf, 0)) > 0)
                all.insert(all.end(), buf, buf + n);
            ::close(c);
            return all;
        });
    }
    ~Listener() {
        ::shutdown(m_fd, SHUT_RDWR); // wakes an accept that is still waiting
        if (m_received.valid())
            m_received.wait();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    Bytes received() { return m_received.get(); }

private:
    int m_fd = -1;
    int m_port = 0;
    std::future<Bytes> m_received;
};

bool rings(std::uint32_t x, std::uint32_t y) {
    const int dx = int(x) - 20, dy = int(y) - 12;
    return (dx * dx + dy * dy) / 40 % 2 == 0;
}
bool stripes(std::uint32_t x, std::uint32_t y) {
    return (x + 2 * y) % 7 < 3;
}
bool checker(std::uint32_t x, std::uint32_t y) {
    return (x / 3 + y / 3) % 2 == 0;
}

TEST(BitmapEndToEnd, DefinesThreePicturesToALoopbackListener) {
    struct Source {
        std::uint32_t width, height;
        std::uint16_t bpp;
        bmptest::Picture picture;
    };
    const Source sources[] = {{41, 23, 24, rings}, {13, 30, 4, stripes}, {64, 9, 1, checker}};
    Files files;
    RegBitmap("");
    for (int i = 0; i < 3; ++i) {
        const Source &s = sources[i];
        const std::string path =
            files.write("p" + std::to_string(i) + ".bmp",
                        bmptest::fromPicture(s.width, s.height, s.bpp, s.picture).bytes());
        ASSERT_EQ(RegBitmap(path.c_str()), i + 1);
    }
    Listener listener;
    ASSERT_EQ(DefBitmap(nullptr, "127.0.0.1", listener.port(), 0), 0);
    const Bytes message = listener.received();
    // 3 head bytes and blocks of 6 x 3, 2 x 4 and 8 x 2 byte units.
    ASSERT_EQ(message.size(), 3u + (8 * 6 * 3 + 4) + (8 * 2 * 4 + 4) + (8 * 8 * 2 + 4));
    const auto blocks = bmptest::decodeMessage(message);
    ASSERT_EQ(blocks.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bmptest::compareWithPicture(blocks[std::size_t(i)], sources[i].width, sources[i].height,
                                              sources[i].picture),
                  "")
            << "picture " << i;
    EXPECT_EQ(RegBitmap("again.bmp"), 1) << "the list is cleared after a definition";
    RegBitmap("");
}

} // namespace
