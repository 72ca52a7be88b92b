// The device and USB routes through the system's own backend: pseudo-terminals, FIFOs,
// plain files, a fake sysfs tree, and the log switched on by creating its file.
#include "param_names.h"
#include "transport/ports.h"
#include "support/state.h"
#include "test_support.h"

#include "qz4100.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace qz::testing {
namespace {

namespace fs = std::filesystem;

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 13 + 1) & 0xff);
    return s;
}

// Reads n bytes from fd, waiting at most 10 s.
std::string drain(int fd, std::size_t n) {
    std::string all;
    char buf[4096];
    while (all.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - all.size()));
        if (got < 0 && errno == EAGAIN)
            continue;
        if (got <= 0)
            break;
        all.append(buf, static_cast<std::size_t>(got));
    }
    return all;
}

// The printer end of a FIFO, open before the job starts as a real device's would be; a
// thread reads the n bytes expected.
class FifoPrinter {
public:
    FifoPrinter(const std::string &path, std::size_t n)
        : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (m_fd >= 0)
            m_reader = std::thread([this, n] { m_arrived = drain(m_fd, n); });
    }
    ~FifoPrinter() {
        arrived();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FifoPrinter(const FifoPrinter &) = delete;
    FifoPrinter &operator=(const FifoPrinter &) = delete;

    bool ok() const { return m_fd >= 0; }
    // What arrived, once the reader has finished.
    const std::string &arrived() {
        if (m_reader.joinable())
            m_reader.join();
        return m_arrived;
    }

private:
    int m_fd;
    std::thread m_reader;
    std::string m_arrived;
};

// A pseudo-terminal pair; the test plays the printer on the master side.
class PtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slavePath = ::ptsname(master);
        slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    void TearDown() override {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
        ::unsetenv("QZ_COM7");
    }

    int master = -1;
    int slave = -1;
    std::string slavePath;
};

TEST_F(PtyTest, BytesArriveThroughTheCallersHandle) {
    const std::string job = pattern(1300);
    std::string arrived;
    std::thread printer([&] { arrived = drain(master, job.size()); });
    EXPECT_EQ(sendx(job.data(), "COM1", 9600, slave, 1300, 0, 0, nullptr), 0);
    printer.join();
    EXPECT_EQ(arrived, job);
    EXPECT_GE(::fcntl(slave, F_GETFD), 0) << "the caller's handle stays open";
}

TEST_F(PtyTest, ReplyIsReadFromTheDevice) {
    ASSERT_EQ(::write(master, "\x14\x00\x7f", 3), 3);
    char reply[8];
    std::memset(reply, '-', sizeof reply);
    EXPECT_EQ(sendx("\x10\x04\x01", "COM1", 9600, slave, 3, 20, 8, reply), 0);
    EXPECT_EQ(toHex(std::string(reply, 4)), "14 00 7f 2d");
    EXPECT_EQ(toHex(drain(master, 3)), "10 04 01");
}

TEST_F(PtyTest, RwppQueryThroughTheCallersHandle) {
    ASSERT_EQ(::write(master, "QZ\0", 3), 3); // the printer's answer, already waiting
    char buf[16];
    std::memset(buf, '-', sizeof buf);
    EXPECT_EQ(rwPP(4, buf, nullptr, 0, slave), 0);
    EXPECT_EQ(toHex(std::string(buf, 4)), "51 5a 00 2d");
    EXPECT_EQ(toHex(drain(master, 3)), "1d 49 43");
}

TEST_F(PtyTest, PortThatVanishedIsAFailedWrite) {
    ::close(master);
    master = -1;
    EXPECT_EQ(sendx("ABC", "COM1", 9600, slave, 0, 0, 0, nullptr), 2);
}

// A terminal set raw with VMIN 0 and VTIME 0 (as the library sets serial lines) answers a read
// with 0 bytes while nothing has arrived: the reply must still be waited for until its deadline.
struct LateReplyCase {
    const char *label;
    int delayMs;     // after the command arrived; -1: the printer never answers
    int timeoutMs;   // qzQuery's limit
    const char *hex; // the reply heard
};

void PrintTo(const LateReplyCase &c, std::ostream *os) {
    *os << c.label;
}

class PtyLateReplyTest : public PtyTest, public ::testing::WithParamInterface<LateReplyCase> {
protected:
    void SetUp() override {
        PtyTest::SetUp();
        termios t{};
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
    }
};

TEST_P(PtyLateReplyTest, QueryWaitsForTheReplyUntilItsDeadline) {
    const LateReplyCase &c = GetParam();
    std::thread printer([&] {
        const std::string command = drain(master, 3);
        if (command.size() == 3 && c.delayMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
            (void)!::write(master, "\x16", 1);
        }
    });
    char reply[8] = {};
    std::int32_t count = -1;
    const std::int32_t rc = qzQuery("\x10\x04\x01", 3, nullptr, 0, slave, c.timeoutMs, reply, 1, &count);
    printer.join();
    EXPECT_EQ(rc, *c.hex ? QZ_QUERY_REPLIED : QZ_QUERY_NO_REPLY);
    EXPECT_EQ(toHex(std::string(reply, static_cast<std::size_t>(std::max(count, 0)))), c.hex);
}

INSTANTIATE_TEST_SUITE_P(Delays, PtyLateReplyTest,
                         ::testing::Values(LateReplyCase{"AtOnce", 0, 1000, "16"},
                                           LateReplyCase{"After30ms", 30, 1000, "16"},
                                           LateReplyCase{"After300ms", 300, 1000, "16"},
                                           LateReplyCase{"Never", -1, 200, ""}),
                         PrintedName());

// Opened by name, a pty gets the serial line settings, then is refused: it has no modem
// lines to show DSR and CTS.
struct PtyNameCase {
    const char *label;
    bool viaComName;
};

void PrintTo(const PtyNameCase &c, std::ostream *os) {
    *os << c.label;
}

class PtyByNameTest : public PtyTest, public ::testing::WithParamInterface<PtyNameCase> {};

TEST_P(PtyByNameTest, SettingsAppliedThenRefusedForMissingModemLines) {
    std::string port = slavePath;
    if (GetParam().viaComName) {
        ::setenv("QZ_COM7", slavePath.c_str(), 1);
        port = "COM7";
    }
    const std::size_t before = openDescriptors();
    Handle h = kInvalidHandle;
    EXPECT_EQ(openCOM(port.c_str(), 19200, 0, h, true), 4);
    EXPECT_EQ(h, kInvalidHandle);
    EXPECT_EQ(openDescriptors(), before) << "the refused port is closed again";
    EXPECT_EQ(sendx("x", port.c_str(), 19200, 0, 0, 0, 0, nullptr), 1);

    termios t{};
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_lflag & ICANON, 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, PtyByNameTest,
                         ::testing::Values(PtyNameCase{"DevicePath", false}, PtyNameCase{"ComName", true}),
                         PrintedName());

TEST_F(PtyTest, UnsupportedBaudRateIsRefusedWithCode3) {
    Handle h = kInvalidHandle;
    EXPECT_EQ(openCOM(slavePath.c_str(), 12345, 0, h, false), 3);
    EXPECT_EQ(h, kInvalidHandle);
}

// Two jobs back to back to a terminal, the printer reading only after both: neither the
// close after the first job nor the purge when the second opens may throw the first away.
struct BackToBackCase {
    const char *label;
    bool byName; // LPT3 names the pseudo-terminal; else it is the caller's handle
};

void PrintTo(const BackToBackCase &c, std::ostream *os) {
    *os << c.label;
}

class PtyBackToBackTest : public PtyTest, public ::testing::WithParamInterface<BackToBackCase> {
protected:
    void TearDown() override {
        ::unsetenv("QZ_LPT3");
        PtyTest::TearDown();
    }
};

TEST_P(PtyBackToBackTest, BothJobsArriveWholeAndInOrder) {
    std::int32_t hdv = 0;
    if (GetParam().byName)
        ::setenv("QZ_LPT3", slavePath.c_str(), 1);
    else
        hdv = slave;
    const std::string first = pattern(1300); // three pieces
    EXPECT_EQ(sendx(first.data(), "LPT3", 0, hdv, 1300, 0, 0, nullptr), 0);
    EXPECT_EQ(sendx("SECOND", "LPT3", 0, hdv, 6, 0, 0, nullptr), 0);
    EXPECT_EQ(drain(master, first.size() + 6), first + "SECOND");
}

INSTANTIATE_TEST_SUITE_P(Ports, PtyBackToBackTest,
                         ::testing::Values(BackToBackCase{"ByName", true}, BackToBackCase{"CallersHandle", false}),
                         PrintedName());

TEST_F(PtyBackToBackTest, OpenDiscardsStaleInputButNotQueuedOutput) {
    ::setenv("QZ_LPT3", slavePath.c_str(), 1);
    ASSERT_EQ(::write(master, "OLD", 3), 3); // a reply nobody read
    EXPECT_EQ(sendx("FIRST", "LPT3", 0, 0, 5, 0, 0, nullptr), 0);
    char reply[4];
    std::memset(reply, '-', sizeof reply);
    EXPECT_EQ(sendx("SECOND", "LPT3", 0, 0, 6, 20, 4, reply), 0);
    EXPECT_EQ(toHex(std::string(reply, 4)), "2d 2d 2d 2d") << "the stale reply was discarded";
    EXPECT_EQ(drain(master, 11), "FIRSTSECOND");
}

// Nobody reads the printer's side and the job is far more than a pseudo-terminal holds: the
// job fails after one write time limit (2 s) instead of waiting out its whole size's limit.
TEST_F(PtyBackToBackTest, LineThatNeverDrainsIsAFailedWriteInBoundedTime) {
    ::setenv("QZ_LPT3", slavePath.c_str(), 1);
    const std::string job = pattern(256 * 1024);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sendx(job.data(), "LPT3", 0, 0, static_cast<std::int32_t>(job.size()), 0, 0, nullptr), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// --- FIFOs and plain files as devices

class FileDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { m_descriptors = openDescriptors(); }
    void TearDown() override { EXPECT_EQ(openDescriptors(), m_descriptors) << "a descriptor leaked"; }

    TempDir dir;

private:
    std::size_t m_descriptors = 0;
};

TEST_F(FileDeviceTest, PlainFileReceivesTheJob) {
    const std::string out = dir.touch("out.bin");
    const std::string job = pattern(2000);
    EXPECT_EQ(sendx(job.data(), out.c_str(), 0, 0, 2000, 0, 0, nullptr), 0);
    EXPECT_EQ(readFile(out), job);
}

// A shorter job after a longer one leaves no tail of the older job; the caller's descriptor
// of a plain file is written where it stands and never cut.
TEST_F(FileDeviceTest, PlainFileHoldsOnlyTheLastJob) {
    const std::string out = dir.touch("port.bin");
    const std::string longer = pattern(5000);
    EXPECT_EQ(sendx(longer.data(), out.c_str(), 0, 0, 5000, 0, 0, nullptr), 0);
    EXPECT_EQ(sendx("\x1c\x70\x01\x30", out.c_str(), 0, 0, 4, 0, 0, nullptr), 0);
    EXPECT_EQ(toHex(readFile(out)), "1c 70 01 30");
    char buf[16] = {};
    EXPECT_EQ(rwPP(101, buf, out.c_str(), 0, 0), 0);
    EXPECT_EQ(toHex(readFile(out)), "10 04 01");

    const int fd = ::open(out.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(sendx("AB", "COM1", 9600, fd, 2, 0, 0, nullptr), 0);
    ::close(fd);
    EXPECT_EQ(readFile(out), "AB23456789");
}

// Opening a picture never waits for a FIFO's writer: a FIFO is refused at once.
TEST_F(FileDeviceTest, PictureOpenRefusesAFifoWithoutWaiting) {
    const std::string fifo = dir.path("logo.bmp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::uint64_t size = 0;
    EXPECT_EQ(systemPlatform().openRegularFile(fifo, size), kInvalidHandle);
    EXPECT_EQ(systemPlatform().openRegularFile(dir.path("missing.bmp"), size), kInvalidHandle);
}

// The picture's name swapped between a BMP and a FIFO while definitions run: every call
// returns (0; 2 when the FIFO was there at the first look, 6 when it came in a later step), none
// waits for a writer.
TEST_F(FileDeviceTest, PictureSwappedForAFifoNeverBlocksTheDefinition) {
    const std::string bmp = dir.path("real.bmp"), fifo = dir.path("pipe"), link = dir.path("logo.bmp");
    const std::string out = dir.touch("out.bin");
    std::string file = "BM";
    file.resize(62, '\0');
    const unsigned char header[] = {62, 0, 0, 0, 40, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24};
    std::memcpy(&file[10], header, sizeof header);
    file.append(24, '\xff');
    {
        std::FILE *f = std::fopen(bmp.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(bmp.c_str(), link.c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string tmp = dir.path("tmp-link");
        for (int i = 0; !stop; ++i) {
            ::unlink(tmp.c_str());
            if (::symlink(i % 2 ? bmp.c_str() : fifo.c_str(), tmp.c_str()) == 0)
                ::rename(tmp.c_str(), link.c_str());
        }
    });
    int defined = 0, refused = 0, other = 0;
    for (int i = 0; i < 400; ++i) {
        RegBitmap("");
        const int rc = DefBitmap(link.c_str(), out.c_str(), 0, 0);
        (rc == 0 ? defined : rc == 2 || rc == 6 ? refused : other)++;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(other, 0) << "results other than 0, 2 and 6";
    RecordProperty("defined", defined);
    RecordProperty("refused", refused);
}

TEST_F(FileDeviceTest, MissingDeviceIsNotCreated) {
    const std::string out = dir.path("nothing-here");
    EXPECT_EQ(sendx("A", out.c_str(), 0, 0, 0, 0, 0, nullptr), 1);
    EXPECT_FALSE(exists(out));
}

TEST_F(FileDeviceTest, DrainedFifoReceivesTheJob) {
    const std::string fifo = dir.path("printer");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string job = pattern(200000);
    FifoPrinter printer(fifo, job.size());
    ASSERT_TRUE(printer.ok());
    EXPECT_EQ(sendx(job.data(), fifo.c_str(), 0, 0, static_cast<std::int32_t>(job.size()), 0, 0, nullptr), 0);
    EXPECT_EQ(printer.arrived().size(), job.size());
    EXPECT_EQ(printer.arrived(), job);
}

// A device that stops taking data: the chunk that does not fit gives up after the write
// limit, and the job fails instead of reporting the lost bytes as sent.
TEST_F(FileDeviceTest, StalledDeviceIsAFailedWrite) {
    const std::string fifo = dir.path("stuck");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // never reads
    ASSERT_GE(reader, 0);
    const std::string job = pattern(256 * 1024); // more than a pipe holds
    EXPECT_EQ(sendx(job.data(), fifo.c_str(), 0, 0, static_cast<std::int32_t>(job.size()), 0, 0, nullptr), 2);
    ::close(reader);
}

// A FIFO is opened for writing alone: without a reader the job is not sent (result 1, at
// once) instead of vanishing in the pipe; a reader that leaves half-way fails the job without
// a SIGPIPE ending the caller.
TEST_F(FileDeviceTest, FifoWithoutReaderIsNotASentJob) {
    const std::string fifo = dir.path("lpt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(sendx("\x1b@receipt\n", fifo.c_str(), 0, 0, 0, 0, 0, nullptr), 1);

    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::thread leaver([&] {
        char buf[4096];
        while (::read(reader, buf, sizeof buf) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(reader);
    });
    const std::string job = pattern(256 * 1024);
    EXPECT_EQ(sendx(job.data(), fifo.c_str(), 0, 0, static_cast<std::int32_t>(job.size()), 0, 0, nullptr), 2);
    leaver.join();
}

// Plain files and FIFOs never answer: a query there is "no reply" (never the port's own
// bytes read back), and the reply buffers stay as they were.
TEST_F(FileDeviceTest, FilesAndFifosGiveNoReplies) {
    const std::string out = dir.path("port.bin");
    std::ofstream(out) << "\x12\x34 older bytes that are no reply";
    char reply[16];
    std::memset(reply, '-', sizeof reply);
    std::int32_t count = -1;
    EXPECT_EQ(qzQuery("\x10\x04\x01", 3, out.c_str(), 0, 0, 1000, reply, 16, &count), QZ_QUERY_NO_REPLY);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(toHex(readFile(out)), "10 04 01") << "the file holds the query alone";
    EXPECT_EQ(sendx("\x10\x04\x02", out.c_str(), 0, 0, 3, 10, 16, reply), 0);
    char status[16];
    std::memset(status, '-', sizeof status);
    EXPECT_EQ(rwPP(101, status, out.c_str(), 0, 0), 0);
    EXPECT_EQ(std::string(reply, 16) + std::string(status, 16), std::string(32, '-'));

    const std::string fifo = dir.path("lpt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // reads nothing back
    ASSERT_GE(reader, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qzQuery("\x10\x04\x01", 3, fifo.c_str(), 0, 0, QZ_QUERY_MAX_TIMEOUT_MS, reply, 16, &count),
              QZ_QUERY_NO_REPLY);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "waited for a reply";
    char queued[8];
    EXPECT_EQ(::read(reader, queued, sizeof queued), 3) << "the query is still in the pipe for the printer";
    ::close(reader);
}

// A caller's descriptor that is a socket whose peer has gone: a failed write, not SIGPIPE.
TEST_F(FileDeviceTest, CallersSocketWithoutPeerIsAFailedWrite) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    EXPECT_EQ(sendx("ABC", "COM1", 9600, pair[0], 0, 0, 0, nullptr), 2);
    ::close(pair[0]);
}

// --- the log file

class LogFileTest : public FileDeviceTest {
protected:
    void SetUp() override {
        FileDeviceTest::SetUp();
        ::setenv("QZ4100_LOG", dir.path("qzdll.log").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QZ4100_LOG");
        FileDeviceTest::TearDown();
    }
};

TEST_F(LogFileTest, CreatingTheFileSwitchesLoggingOn) {
    const std::string out = dir.touch("out.bin");
    ASSERT_EQ(sendx("AB", out.c_str(), 0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_FALSE(exists(dir.path("qzdll.log"))) << "the log is never created by the library";

    dir.touch("qzdll.log");
    ASSERT_EQ(sendx("AB", out.c_str(), 0, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(sendx("C", out.c_str(), 0, 0, 0, 0, 0, nullptr), 0);
    const std::string log = readFile(dir.path("qzdll.log"));
    EXPECT_EQ(log.rfind("\n in sendx: port=" + out + ", baud=0, hdv=0, len=2, tm=", 0), 0u) << log;
    EXPECT_NE(log.find(" 41 42\n"), std::string::npos);
    EXPECT_NE(log.find(" 43\n"), std::string::npos) << "the second call appends";
    EXPECT_EQ(log.find('\r'), std::string::npos) << "lines end in LF";
    EXPECT_EQ(log.back(), '\n');
}

// --- USB printers in a fake sysfs tree

class UsbTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_descriptors = openDescriptors();
        state() = LibraryState{usbMatchFor("5a10"), "QZ-4100", 143};
        ::setenv("QZ4100_SYSFS_ROOT", dir.path("sys").c_str(), 1);
        ::setenv("QZ4100_DEV_ROOT", dir.path("dev").c_str(), 1);
        fs::create_directories(dir.path("dev/usb"));
        fs::create_directories(dir.path("sys/class/usbmisc"));
    }
    void TearDown() override {
        ::unsetenv("QZ4100_SYSFS_ROOT");
        ::unsetenv("QZ4100_DEV_ROOT");
        EXPECT_EQ(openDescriptors(), m_descriptors) << "a descriptor leaked";
    }

    // Adds printer lpN on USB device `device` with the ids; returns its node path (not created).
    std::string attach(int n, const std::string &device, const char *vid, const char *pid) {
        const std::string dev = dir.path("sys/devices/usb1/" + device);
        const std::string itf = dev + "/" + device + ":1.0";
        fs::create_directories(itf);
        std::ofstream(dev + "/idVendor") << vid << "\n";
        std::ofstream(dev + "/idProduct") << pid << "\n";
        const std::string cls = dir.path("sys/class/usbmisc/lp" + std::to_string(n));
        fs::create_directories(cls);
        fs::create_directory_symlink(itf, cls + "/device");
        return dir.path("dev/usb/lp" + std::to_string(n));
    }

    std::string model() {
        char label[16] = {};
        getModel(label);
        return label;
    }

    TempDir dir;
    std::size_t m_descriptors = 0;
};

TEST_F(UsbTreeTest, InterfacesListedInNumberOrder) {
    attach(10, "1-3", "FA57", "5a1e");
    attach(2, "1-2", "fa57", "5a13");
    attach(0, "2-1", "0a5f", "0001");
    std::vector<UsbInterface> found;
    ASSERT_TRUE(systemPlatform().usbInterfaces(found));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, "usb#vid_0a5f&pid_0001#2-1:1.0");
    EXPECT_EQ(found[1].path, "usb#vid_fa57&pid_5a13#1-2:1.0");
    EXPECT_EQ(found[1].node, dir.path("dev/usb/lp2"));
    EXPECT_EQ(found[2].path, "usb#vid_fa57&pid_5a1e#1-3:1.0");
}

TEST_F(UsbTreeTest, NoPrinterDriverMeansNoInterfaces) {
    fs::remove_all(dir.path("sys/class"));
    std::vector<UsbInterface> found{{"x", "y"}};
    EXPECT_TRUE(systemPlatform().usbInterfaces(found));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(sendx("A", "usb", 0, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(model(), "TG520");
}

TEST_F(UsbTreeTest, ForeignVendorIsNotOpened) {
    const std::string node = attach(0, "1-1", "1234", "5a13");
    std::ofstream(node).put('\0');
    EXPECT_EQ(sendx("A", "USB", 0, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(readFile(node), std::string(1, '\0'));
    EXPECT_EQ(model(), "TG520");
}

TEST_F(UsbTreeTest, JobReachesTheRegularFileNode) {
    attach(0, "1-1", "0a5f", "0001");
    const std::string node = attach(1, "1-4", "fa57", "5a13");
    std::ofstream(node).flush();
    const std::string job = pattern(1100);
    EXPECT_EQ(sendx(job.data(), "Usb", 0, 0, 1100, 0, 0, nullptr), 0);
    EXPECT_EQ(readFile(node), job);
    EXPECT_EQ(model(), "QZ-1650");
}

TEST_F(UsbTreeTest, JobReachesTheFifoNode) {
    const std::string node = attach(0, "1-1", "fa57", "5a10");
    ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
    const std::string job = pattern(3000);
    FifoPrinter printer(node, job.size());
    ASSERT_TRUE(printer.ok());
    EXPECT_EQ(sendx(job.data(), "usb", 0, 0, 3000, 0, 0, nullptr), 0);
    EXPECT_EQ(printer.arrived(), job);
    EXPECT_EQ(model(), "QZ-4100");
}

} // namespace
} // namespace qz::testing
