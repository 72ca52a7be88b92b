// The live printer on real endpoints: loopback TCP (the printer library's DefBitmap, PrnBitmap
// and rwPP as a host uses them), the pseudo-terminal, the FIFO and the control connection;
// NV memory across a restart, status answers, automatic status back and the idle timeout.
#include "bitmap_writer.h"
#include "live.h"
#include "loopback.h"
#include "print_support.h"
#include "qz4100.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using qz::testing::connectTo;
using qz::testing::TempDir;
using vptest::bytes;
using namespace std::chrono_literals;

namespace {

// A live printer serving on a thread of the test, on free loopback ports.
class Running {
public:
    // The listen addresses and directories in `o` are overwritten, so a test only sets the other
    // options. A failed start is reported with EXPECT and leaves the object without a thread,
    // since a constructor cannot use ASSERT.
    explicit Running(const std::string &stateDir, const std::string &outDir, vp::LiveOptions o = {},
                     std::chrono::milliseconds receivedDelay = 0ms)
        : m_receivedDelay(receivedDelay) {
        // Port 0 lets the kernel pick a free port; port() and controlPort() give the number it
        // picked.
        o.listen = "127.0.0.1:0";
        o.control = "127.0.0.1:0";
        o.stateDir = stateDir;
        o.outDir = outDir;
        m_printer = std::make_unique<vp::LivePrinter>(o);
        // Both callbacks are set before start(), so events raised while starting, such as the
        // loading of NV memory, are recorded too.
        m_printer->onPage = [this](const vp::Dots &page, int) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_pages.push_back(page);
            m_changed.notify_all();
        };
        m_printer->onEvent = [this](const std::string &line) {
            // The delay comes before the lock is taken, so a test can still look at pages and
            // events while the printer is held up.
            if (line.find("\"received\"") != std::string::npos && m_receivedDelay.count())
                std::this_thread::sleep_for(m_receivedDelay); // a printer slow to take what arrives
            std::lock_guard<std::mutex> hold(m_lock);
            m_events.push_back(line);
            m_changed.notify_all();
        };
        std::string error;
        // start() runs on the test's own thread and only run() moves to the other one, so the
        // ports are known as soon as the constructor returns.
        m_ok = m_printer->start(error);
        EXPECT_TRUE(m_ok) << error;
        if (m_ok)
            m_thread = std::thread([this] { m_printer->run(); });
    }
    // run() has to return and its thread be joined before the members go: the callbacks use the
    // lock and the lists, and destroying a joinable std::thread ends the process.
    ~Running() {
        m_printer->stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    int port() const { return m_printer->tcpPort(); }
    int controlPort() const { return m_printer->controlPort(); }
    const std::string &pty() const { return m_printer->ptyPath(); }

    // Waits for page `n` (1-based) and returns it; an empty page after 5 s.
    vp::Dots page(std::size_t n) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, 5s, [&] { return m_pages.size() >= n; });
        // The size is checked again because the result of the wait is dropped. The page is copied
        // while the lock is held, so later pages that move the vector cannot disturb it.
        return m_pages.size() >= n ? m_pages[n - 1] : vp::Dots{};
    }
    std::size_t pages() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_pages.size();
    }
    // Waits until an event holds `piece`.
    bool sawEvent(const std::string &piece, std::chrono::milliseconds within = 5s) {
        // The search covers the whole history, so an event from before the call counts as well.
        // With `within` at 0 ms this is a plain look at what has been recorded so far.
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, within, [&] {
            for (const auto &e : m_events)
                if (e.find(piece) != std::string::npos)
                    return true;
            return false;
        });
    }

private:
    std::chrono::milliseconds m_receivedDelay;
    std::unique_ptr<vp::LivePrinter> m_printer;
    std::thread m_thread;
    bool m_ok = false;
    // Guards m_pages and m_events, which the callbacks fill while the test reads them. Both share
    // m_changed, so a waiter can be woken by the other list and has to test its own condition
    // again.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<vp::Dots> m_pages;
    std::vector<std::string> m_events;
};

// A failed ASSERT leaves only this helper, and the caller goes on. A text given as a plain literal
// ends at its first zero byte, so commands holding zeros need a std::string with an explicit
// length.
void sendAll(int fd, const std::string &bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// Up to `want` bytes that arrive within `ms`.
std::string receive(int fd, std::size_t want, int ms = 3000) {
    std::string out;
    // One deadline covers the whole call: bytes that trickle in do not extend it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < want) {
        const int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            break;
        char buf[256];
        // Never reads past `want`, so what follows stays queued for the next call. Tests that take
        // status back four bytes at a time depend on this.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - out.size()));
        if (n <= 0)
            break;
        out.append(buf, std::size_t(n));
    }
    return out;
}

// Opens a new connection for each command and returns the answer without its newline. The result
// is empty when the connection fails or nothing comes within 3 s.
std::string control(int port, const std::string &line) {
    const int fd = connectTo(port);
    std::string answer;
    if (fd >= 0) {
        sendAll(fd, line + "\n");
        // Reads byte by byte to stop exactly at the newline; an empty piece means a timeout or a
        // closed connection and ends the loop as well.
        for (std::string piece; (piece = receive(fd, 1, 3000)).size() == 1 && piece != "\n";)
            answer += piece;
        ::close(fd);
    }
    return answer;
}

struct Logo {
    std::uint32_t width, height;
    bmptest::Picture black;
};
// No width or height here is a multiple of 8, so each logo needs padding both in its last byte
// column and in its block of rows.
const Logo kLogos[] = {
    {101, 37,
     [](std::uint32_t x, std::uint32_t y) {
         return x == 0 || y == 0 || x == 100 || y == 36 || (x + 2 * y) % 11 == 0;
     }},
    {150, 61, [](std::uint32_t x, std::uint32_t y) { return ((x / 5) + (y / 4)) % 2 == 0; }},
    {77, 45, [](std::uint32_t x, std::uint32_t y) { return (x * y) % 7 == 0; }},
};

// The number of dots that differ from the logo printed at sx by sy (the picture at the bottom of
// its block of whole 8-dot rows); -1 when the page has the wrong height.
int differences(const vp::Dots &page, const Logo &l, int sx, int sy) {
    // For a height of 37, (37 + 7) / 8 is 5 rows of 8, so the block is 40 dots high and the top 3
    // rows are blank.
    const int block = int((l.height + 7) / 8 * 8), top = block - int(l.height);
    if (page.height != block * sy)
        return -1;
    int differ = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            // Maps a page dot back to a logo dot. With top = 3 and sy = 2, y = 5 gives 2 - 3 = -1,
            // still blank, and y = 6 gives 0, the first row of the picture. The range tests must
            // come before black(), since a negative py would turn into a huge unsigned number.
            const int px = x / sx, py = y / sy - top;
            const bool want = px < int(l.width) && py >= 0 && l.black(std::uint32_t(px), std::uint32_t(py));
            differ += page.at(x, y) != (want ? 1 : 0);
        }
    return differ;
}

} // namespace

TEST(LivePrinter, LogosDefinedOverTcpPrintAsThePicturesAndSurviveARestart) {
    TempDir dir;
    RegBitmap("");
    for (std::size_t i = 0; i < std::size(kLogos); ++i) {
        const std::string bmp = dir.path("logo" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(bmptest::writeFile(
            bmp, bmptest::fromPicture(kLogos[i].width, kLogos[i].height, 24, kLogos[i].black).bytes()));
        // The numbers count up from 1 in the order of registration; PrnBitmap below picks the
        // images by them.
        ASSERT_EQ(RegBitmap(bmp.c_str()), int(i + 1));
    }
    {
        // The block destroys this printer before the second one opens the same state directory,
        // which makes it a restart rather than two printers sharing the file.
        Running printer(dir.path("state"), dir.path("out1"));
        ASSERT_EQ(DefBitmap(nullptr, "127.0.0.1", printer.port(), 0), 0);
        // Waits until the printer has taken in all three images, so the first print cannot run
        // ahead of the definition.
        ASSERT_TRUE(printer.sawEvent("\"nv_define\",\"count\":3"));
        std::size_t n = 0;
        for (int image = 1; image <= 3; ++image)
            for (int mode : {0, 3}) {
                // Mode 0 is expected at the logo's own size and mode 3 doubled in both directions.
                // Three images in two modes make the six pages that the last file name counts.
                ASSERT_EQ(PrnBitmap(image, mode, "127.0.0.1", printer.port(), 0), 0);
                const vp::Dots page = printer.page(++n);
                EXPECT_EQ(differences(page, kLogos[image - 1], mode ? 2 : 1, mode ? 2 : 1), 0)
                    << "image " << image << " mode " << mode;
            }
        EXPECT_TRUE(fs::exists(dir.path("out1/page-0006.png")));
    }
    Running again(dir.path("state"), dir.path("out2"));
    // Nothing is defined on this printer, so the three images can only come from the state
    // directory. Its page numbers start again at 1.
    ASSERT_TRUE(again.sawEvent("\"nv_loaded\",\"count\":3"));
    ASSERT_EQ(PrnBitmap(2, 0, "127.0.0.1", again.port(), 0), 0);
    EXPECT_EQ(differences(again.page(1), kLogos[1], 1, 1), 0);
}

TEST(LivePrinter, DefinitionOverTheCapacityIsRefusedAndKeepsTheSavedImages) {
    TempDir dir;
    vp::LiveOptions o;
    o.printer.nvCapacity = 600;
    {
        Running printer(dir.path("state"), dir.path("out"), o);
        // The length 7 is needed because the header holds zero bytes. It announces 1 by 1 units,
        // which is 1 * 1 * 8 = 8 bytes of data.
        const std::string small = std::string("\x1cq\x01\x01\x00\x01\x00", 7) + std::string(8, '\xff');
        ASSERT_EQ(sendx(small.data(), "127.0.0.1", printer.port(), 0, int(small.size()), 0, 0, nullptr), 0);
        // The closing quote belongs to the search text: without it "nv_define_refused" would match
        // too.
        ASSERT_TRUE(printer.sawEvent("\"nv_define\""));
        // 10 x 1 units: 640 bytes, over 600.
        const std::string big = std::string("\x1cq\x01\x0a\x00\x08\x00", 7) + std::string(640, '\x0f');
        // The two sizes in the header are 10 and 8, low byte first, so 10 * 8 * 8 = 640 bytes
        // follow.
        ASSERT_EQ(sendx(big.data(), "127.0.0.1", printer.port(), 0, int(big.size()), 0, 0, nullptr), 0);
        ASSERT_TRUE(printer.sawEvent("\"nv_define_refused\""));
    }
    Running again(dir.path("state"), dir.path("out2"), o);
    // A count of 1 shows that the refused definition neither replaced nor erased the small image
    // saved before it.
    EXPECT_TRUE(again.sawEvent("\"nv_loaded\",\"count\":1"));
}

TEST(LivePrinter, StatusAnswersFollowTheSimulatedState) {
    TempDir dir;
    Running printer(dir.path("state"), dir.path("out"));
    char buf[16] = {};
    ASSERT_EQ(rwPP(101, buf, "127.0.0.1", printer.port(), 0), 0);
    // In binary 0x16 is 0001 0110: bit 2 is set for the closed drawer and bit 3 is clear for
    // online. Opening the cover adds bit 3 (0x1e), and opening the drawer then takes away bit 2
    // (0x1a).
    EXPECT_EQ(std::uint8_t(buf[0]), 0x16) << "online, drawer closed";
    ASSERT_EQ(rwPP(3, buf, "127.0.0.1", printer.port(), 0), 0);
    // The length of 10 includes the closing zero byte, which a comparison with a plain literal
    // would leave out.
    EXPECT_EQ(std::string(buf, 10), std::string("_Dravonix\0", 10));
    ASSERT_EQ(rwPP(4, buf, "127.0.0.1", printer.port(), 0), 0);
    EXPECT_EQ(std::string(buf, 8), std::string("_QZ4100\0", 8));

    // control() returns only once the answer is in, so the status request that follows sees the
    // new state.
    EXPECT_EQ(control(printer.controlPort(), "cover open"),
              "ok paper=ok cover=open drawer=closed online asb=off");
    ASSERT_EQ(rwPP(101, buf, "127.0.0.1", printer.port(), 0), 0);
    EXPECT_EQ(std::uint8_t(buf[0]), 0x1e) << "offline while the cover is open";
    EXPECT_EQ(control(printer.controlPort(), "drawer open"),
              "ok paper=ok cover=open drawer=open online asb=off");
    ASSERT_EQ(rwPP(101, buf, "127.0.0.1", printer.port(), 0), 0);
    EXPECT_EQ(std::uint8_t(buf[0]), 0x1a) << "drawer open: bit 2 clear";
    // A known command with a bad value gets the same answer as an unknown command; the next check
    // shows that this answer is an error.
    EXPECT_EQ(control(printer.controlPort(), "paper lots"), control(printer.controlPort(), "nonsense"));
    EXPECT_EQ(control(printer.controlPort(), "nonsense").rfind("error", 0), 0u);
}

TEST(LivePrinter, StatusBackSendsTheStateAndKeepsTheConnectionPastTheIdleTime) {
    TempDir dir;
    vp::LiveOptions o;
    o.idleSeconds = 1;
    Running printer(dir.path("state"), dir.path("out"), o);
    const int fd = connectTo(printer.port());
    ASSERT_GE(fd, 0);
    sendAll(fd, "\x1d\x61\xff");
    EXPECT_EQ(bytes({}) + receive(fd, 4), bytes({0x14, 0, 0, 0x0f}));
    // Longer than the idle time of 1 s, so an ordinary silent connection would be closed by now.
    std::this_thread::sleep_for(1500ms);
    control(printer.controlPort(), "drawer open");
    // The bytes arrive unasked, pushed by the change made over the control connection. The first
    // goes from 0x14 to 0x10, as the open drawer clears bit 2.
    EXPECT_EQ(receive(fd, 4), bytes({0x10, 0, 0, 0x0f})) << "still connected after the idle time";
    control(printer.controlPort(), "paper end");
    EXPECT_EQ(receive(fd, 4), bytes({0x18, 0x40, 0x0f, 0x0f})) << "out of paper is past its near end too";
    ::close(fd);

    const int quiet = connectTo(printer.port());
    ASSERT_GE(quiet, 0);
    char c;
    const auto start = std::chrono::steady_clock::now();
    pollfd p{quiet, POLLIN, 0};
    // The end of a connection also makes the socket readable, so poll returns 1 and the read then
    // gives 0.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_EQ(::read(quiet, &c, 1), 0) << "closed by the printer";
    // The bound is a little under 1 s because the printer may have started its clock before
    // `start` was taken.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    ::close(quiet);
    EXPECT_TRUE(printer.sawEvent("\"reason\":\"idle\""));
}

TEST(LivePrinter, PseudoTerminalAndFifoPrintAndThePtyAnswers) {
    TempDir dir;
    vp::LiveOptions o;
    o.fifo = dir.path("lpt1");
    // The job on the terminal below has no cut command and is not ended by closing, so 100 ms of
    // silence must finish its page.
    o.quietMs = 100;
    Running printer(dir.path("state"), dir.path("out"), o);
    ASSERT_FALSE(printer.pty().empty());
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int tty = ::open(printer.pty().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    sendAll(tty, "serial\n\x10\x04\x01");
    EXPECT_EQ(receive(tty, 1), bytes({0x16}));
    EXPECT_GT(vptest::ink(printer.page(1)), 0) << "a quiet line ends the job";
    ::close(tty);

    // Opened without O_CREAT in a fresh directory, so this succeeds only if the printer made the
    // FIFO itself.
    const int lpt = ::open(o.fifo.c_str(), O_WRONLY);
    ASSERT_GE(lpt, 0);
    sendAll(lpt, "parallel\n\x1dV\x01");
    ::close(lpt);
    EXPECT_GT(vptest::ink(printer.page(2)), 0);
}

// A host that switches status back on and then reads nothing (a window closed while ASB was on)
// fills the pty's queue; the printer drops what does not fit, records it and keeps serving.
TEST(LivePrinter, HostThatReadsNothingDoesNotStopThePrinter) {
    TempDir dir;
    Running printer(dir.path("state"), dir.path("out"));
    const int tty = ::open(printer.pty().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    // Status back stays on after the terminal is closed, so each change below still queues four
    // bytes: 8000 changes make 32000 bytes that nobody reads.
    sendAll(tty, "\x1d\x61\xff");
    EXPECT_EQ(receive(tty, 4), bytes({0x14, 0, 0, 0x0f}));
    ::close(tty);
    // Four status bytes a change: far more than a pty queue holds.
    for (int i = 0; i < 8000; ++i)
        ASSERT_EQ(control(printer.controlPort(), i % 2 ? "drawer closed" : "drawer open").rfind("ok ", 0), 0u)
            << "no answer after " << i << " changes";
    EXPECT_TRUE(printer.sawEvent("\"reply_dropped\",\"reason\":\"the host reads nothing"));
    char buf[16] = {};
    ASSERT_EQ(rwPP(101, buf, "127.0.0.1", printer.port(), 0), 0);
    // The loop starts by opening the closed drawer, so each step is a real change, and it ends on
    // the odd 7999, which closes the drawer. That is why the status is 0x16 again.
    EXPECT_EQ(std::uint8_t(buf[0]), 0x16) << "TCP still served";
}

namespace {

// Reads (and drops) what arrives until the printer closes the connection; the time that took,
// or nothing when it is still open after `ms`.
std::optional<std::chrono::milliseconds> closedWithin(int fd, int ms) {
    // The time runs from this call, not from the moment of connecting. The deadline is fixed here,
    // so data that keeps coming cannot stretch it.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(ms);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return std::nullopt;
        char buf[256];
        // A read error, such as a reset, counts as closed just like a regular end.
        if (::read(fd, buf, sizeof buf) <= 0)
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
}

} // namespace

// Status back exempts only the connection that switched it on: the next client, silent after
// ESC @, is closed after the idle time although status back is still on.
TEST(LivePrinter, StatusBackDoesNotShieldTheNextConnection) {
    TempDir dir;
    vp::LiveOptions o;
    o.idleSeconds = 1;
    Running printer(dir.path("state"), dir.path("out"), o);
    const int first = connectTo(printer.port());
    ASSERT_GE(first, 0);
    sendAll(first, "\x1d\x61\xff");
    EXPECT_EQ(receive(first, 4), bytes({0x14, 0, 0, 0x0f}));
    ::close(first);

    const int next = connectTo(printer.port());
    ASSERT_GE(next, 0);
    sendAll(next, "\x1b@x");
    const auto closed = closedWithin(next, 4000);
    ASSERT_TRUE(closed) << "the silent connection after the status back one was kept";
    EXPECT_GE(*closed, 900ms);
    ::close(next);
    // The "status" command reports the state without changing it.
    EXPECT_EQ(control(printer.controlPort(), "status"), "ok paper=ok cover=closed drawer=closed online asb=on")
        << "status back itself stays on";
}

// The idle clock counts silence only: time the printer spends on what arrived is not silence.
TEST(LivePrinter, SlowPrinterDoesNotCallAStreamingClientIdle) {
    TempDir dir;
    vp::LiveOptions o;
    o.idleSeconds = 1;
    // The delay of 1300 ms for each received piece is longer than the idle time of 1 s. The second
    // part, sent after 300 ms, waits in the socket meanwhile, and an idle clock that ran on during
    // the delay would close the connection.
    Running printer(dir.path("state"), dir.path("out"), o, 1300ms);
    const int fd = connectTo(printer.port());
    ASSERT_GE(fd, 0);
    sendAll(fd, "first part\n");
    std::this_thread::sleep_for(300ms); // the printer is busy with the first part
    sendAll(fd, std::string("second part\n\x1dV\x01", 15));
    ::shutdown(fd, SHUT_WR);
    // Only the sending side was shut down, so the printer sees the end of the job while this side
    // can still watch for the close.
    ASSERT_TRUE(closedWithin(fd, 8000));
    ::close(fd);
    EXPECT_TRUE(printer.sawEvent("\"reason\":\"closed by the host\""));
    // Checked without waiting, which works because the reason for closing has already been
    // recorded by the line above.
    EXPECT_FALSE(printer.sawEvent("\"reason\":\"idle\"", 0ms));
    EXPECT_GT(vptest::ink(printer.page(1)), 0);
}

// A connection that never falls silent holds the printer only up to --max-hold, and only when
// another connection waits.
TEST(LivePrinter, LongestHoldEndsWhenAnotherConnectionWaits) {
    TempDir dir;
    vp::LiveOptions o;
    // Well above the 200 ms between the bytes of the holder, so the idle timeout cannot be what
    // frees the printer.
    o.idleSeconds = 5;
    o.maxHoldSeconds = 1;
    Running printer(dir.path("state"), dir.path("out"), o);
    const int holder = connectTo(printer.port());
    ASSERT_GE(holder, 0);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error that ends the loop;
            // otherwise SIGPIPE would kill the test process.
            if (::send(holder, "a", 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(200ms);
        }
    });
    // Past the longest hold of 1 s, but with no other connection waiting.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(printer.sawEvent("held the printer", 0ms)) << "nobody waited: the holder may stay";

    const int waiting = connectTo(printer.port());
    ASSERT_GE(waiting, 0);
    sendAll(waiting, std::string("waiting job\n\x1dV\x01", 15));
    ::shutdown(waiting, SHUT_WR);
    EXPECT_TRUE(closedWithin(waiting, 5000)) << "the waiting connection was served";
    EXPECT_TRUE(printer.sawEvent("held the printer for the longest time"));
    stop = true;
    // The thread is joined before the socket is closed, so it cannot send on a descriptor number
    // that has since been reused.
    trickle.join();
    ::close(holder);
    ::close(waiting);
}

// 200 connections at once all wait in the listen queue and each gets its page.
TEST(LivePrinter, TwoHundredClientsAtOnceAreAllServed) {
    TempDir dir;
    Running printer(dir.path("state"), dir.path("out"));
    constexpr int kClients = 200;
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i) {
        // Non-blocking, so all the connections can be started without waiting for any one of them
        // to be completed.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(std::uint16_t(printer.port()));
        ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        ASSERT_TRUE(::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 || errno == EINPROGRESS);
        fds.push_back(fd);
    }
    int sent = 0;
    for (int fd : fds) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        // A failed connect also makes the socket writable, so SO_ERROR has to tell success from
        // failure. The job is 7 bytes: "job", a newline and a cut command of three.
        if (::poll(&p, 1, 5000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && !error &&
            ::send(fd, "job\n\x1dV\x01", 7, MSG_NOSIGNAL) == 7) {
            ::shutdown(fd, SHUT_WR);
            ++sent;
        }
    }
    EXPECT_EQ(sent, kClients) << "connections refused or reset";
    int served = 0;
    for (int fd : fds) {
        served += closedWithin(fd, 30000).has_value();
        ::close(fd);
    }
    EXPECT_EQ(served, kClients);
    printer.page(kClients);
    // Waiting for page 200 and then asking for exactly 200 catches a missing page as well as an
    // extra one recorded by then.
    EXPECT_EQ(printer.pages(), std::size_t(kClients));
}

TEST(LivePrinter, ControlConnectionsAreCappedAndSilentOnesClosed) {
    TempDir dir;
    vp::LiveOptions o;
    o.controlIdleSeconds = 1;
    Running printer(dir.path("state"), dir.path("out"), o);
    std::vector<int> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(connectTo(printer.controlPort()));
        sendAll(held.back(), "status\n");
        // The answer proves that the printer has accepted this connection and not merely left it
        // queued. All 16 have to be open together, so the loop must be done before the first
        // reaches its idle second.
        ASSERT_EQ(receive(held.back(), 3), "ok ") << "connection " << i + 1;
    }
    const int extra = connectTo(printer.controlPort());
    ASSERT_GE(extra, 0);
    // The 64 asked for is more than the message holds, so the call reads on until the printer
    // closes and any extra text would show up.
    EXPECT_EQ(receive(extra, 64), "error too many control connections\n");
    EXPECT_TRUE(closedWithin(extra, 1000));
    ::close(extra);

    for (int fd : held) {
        // The rest of the "ok" answer is still unread here; closedWithin drops it before it meets
        // the end.
        EXPECT_TRUE(closedWithin(fd, 4000)) << "a silent control connection stays open";
        ::close(fd);
    }
    EXPECT_EQ(control(printer.controlPort(), "status").rfind("ok ", 0), 0u) << "room again once they closed";
}

// A damaged NV file is reported, kept aside (not overwritten by the next definition) and the
// printer starts empty; a .new file left by a killed definition is removed.
TEST(LivePrinter, DamagedNvFileIsKeptAsideAndStaleNewFileRemoved) {
    TempDir dir;
    const std::string state = dir.path("state");
    {
        Running printer(state, dir.path("out1"));
        const std::string define = std::string("\x1cq\x01\x01\x00\x01\x00", 7) + std::string(8, '\xff');
        ASSERT_EQ(sendx(define.data(), "127.0.0.1", printer.port(), 0, int(define.size()), 0, 0, nullptr), 0);
        ASSERT_TRUE(printer.sawEvent("\"nv_define\""));
    }
    const std::string file = state + "/nv-images.bin";
    const auto size = fs::file_size(file);
    // Cuts the last 3 bytes while no printer runs, so the file exists but is incomplete at the
    // next start.
    fs::resize_file(file, size - 3);
    { std::ofstream(state + "/nv-images.bin.new") << "half a definition"; }

    Running printer(state, dir.path("out2"));
    EXPECT_TRUE(printer.sawEvent("\"nv_stale_removed\""));
    EXPECT_TRUE(printer.sawEvent("\"nv_damaged\""));
    EXPECT_TRUE(printer.sawEvent("\"nv_loaded\",\"count\":0"));
    EXPECT_FALSE(fs::exists(state + "/nv-images.bin.new"));
    EXPECT_FALSE(fs::exists(file));
    // ASSERT, because fs::file_size throws when the file is missing. The unchanged size of size -
    // 3 then shows that the damaged file itself was kept and not a rewritten one.
    ASSERT_TRUE(fs::exists(file + ".damaged"));
    EXPECT_EQ(fs::file_size(file + ".damaged"), size - 3);
}
