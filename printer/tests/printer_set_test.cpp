// Many printers in one process and slow or silent printers: the --listen forms, each printer's
// own folders and control port, and a live printer on loopback whose answers wait, keep their
// order, are never delivered to the next connection, and stop while it is silent.
#include "live.h"
#include "loopback.h"
#include "printer_set.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using qz::testing::connectTo;

// Checks how --listen values expand to endpoints and how the shared options become one printer's
// own, then drives a live printer over loopback. The live tests run the printer on a second thread
// with a 400 ms reply delay and talk to it through two ports, one for print data and one for
// control lines. What they prove rests on timing: a wait shorter than the delay must see nothing,
// a longer one must see the exact answer bytes.
struct ListenCase {
    std::vector<std::string> values;
    std::vector<std::string> endpoints; // empty with error: refused
    // Null means the values are accepted, even when they expand to nothing, as the single empty
    // value does. Otherwise it is how the message must begin.
    const char *error;
};

class Listen : public ::testing::TestWithParam<ListenCase> {};

TEST_P(Listen, Expanded) {
    std::vector<std::string> got;
    std::string error;
    const bool ok = vp::expandListen(GetParam().values, got, error);
    EXPECT_EQ(ok, GetParam().error == nullptr) << error;
    if (ok)
        EXPECT_EQ(got, GetParam().endpoints);
    else
        EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Listen,
    ::testing::Values(
        ListenCase{{"127.0.0.1:9100"}, {"127.0.0.1:9100"}, nullptr}, ListenCase{{""}, {}, nullptr},
        ListenCase{{"127.0.0.10-12:9100", "127.0.0.20:0"},
                   {"127.0.0.10:9100", "127.0.0.11:9100", "127.0.0.12:9100", "127.0.0.20:0"},
                   nullptr},
        ListenCase{{"127.0.0.254-127.0.1.1:7"}, {"127.0.0.254:7", "127.0.0.255:7", "127.0.1.0:7", "127.0.1.1:7"}, nullptr},
        ListenCase{{"127.0.0.12-10:9100"}, {}, "the address range runs backwards"},
        ListenCase{{"127.0.0.10-256:9100"}, {}, "not an address"},
        ListenCase{{"127.0.0.1"}, {}, "not an address"}, ListenCase{{"127.0.0.1:65536"}, {}, "not an address"},
        ListenCase{{"127.0.0.0-127.0.4.1:9100"}, {}, "more than 1024 printers"}));

TEST(PrinterSet, EachPrinterHasItsOwnFoldersAndControlPort) {
    vp::LiveOptions common;
    common.stateDir = "/s";
    common.outDir = "/o";
    common.control = "127.0.0.1:9200";
    common.fifo = "/tmp/f";
    const vp::LiveOptions o = vp::printerOptions(common, "127.0.0.12:9100", 2);
    EXPECT_EQ(o.listen, "127.0.0.12:9100");
    EXPECT_EQ(o.stateDir, "/s/127.0.0.12_9100");
    EXPECT_EQ(o.outDir, "/o/127.0.0.12_9100");
    // The shared control port plus the printer's index: 9200 + 2.
    EXPECT_EQ(o.control, "127.0.0.1:9202");
    EXPECT_FALSE(o.pty);
    // One FIFO path cannot serve several printers, so the shared one is dropped.
    EXPECT_TRUE(o.fifo.empty());
    common.control = "127.0.0.1:0";
    // Port 0 asks the system for a free port, so the index is not added: 0 + 3 would be a fixed
    // port.
    EXPECT_EQ(vp::printerOptions(common, "127.0.0.1:0", 3).control, "127.0.0.1:0");
    // Several printers may listen on port 0 of one address, so the index keeps their folders
    // apart.
    EXPECT_EQ(vp::printerOptions(common, "127.0.0.1:0", 3).stateDir, "/s/127.0.0.1_0-3");
}

// What arrives on fd within ms (all of it, until ms pass without a byte).
std::string receive(int fd, int ms) {
    std::string got;
    for (char buf[64];;) {
        pollfd p{fd, POLLIN, 0};
        // The wait starts anew after each piece, so ms limits the silence and not the whole call.
        // A timeout and a poll error both end it with what has arrived so far.
        if (::poll(&p, 1, ms) != 1)
            return got;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return got;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

void send(int fd, const std::string &bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a
    // SIGPIPE that would end the test process.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

class SlowPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qzvp_set_" + std::to_string(::getpid()));
        vp::LiveOptions o;
        o.listen = "127.0.0.1:0";
        o.control = "127.0.0.1:0";
        o.pty = false;
        o.stateDir = (dir / "state").string();
        o.replyDelayMs = 400;
        printer = std::make_unique<vp::LivePrinter>(o);
        std::string error;
        // A failure here leaves the thread unstarted, and TearDown still runs; that is why it
        // tests joinable().
        ASSERT_TRUE(printer->start(error)) << error;
        thread = std::thread([this] { printer->run(); });
    }
    void TearDown() override {
        // Stop comes before join, since join waits for run() to return, and the folder goes last,
        // when the printer's thread no longer uses it.
        printer->stop();
        if (thread.joinable())
            thread.join();
        fs::remove_all(dir);
    }
    std::string control(const std::string &line) {
        const int fd = connectTo(printer->controlPort());
        send(fd, line + "\n");
        std::string answer = receive(fd, 2000);
        ::close(fd);
        return answer;
    }
    fs::path dir;
    std::unique_ptr<vp::LivePrinter> printer;
    std::thread thread;
};

const std::string kAskPrinter("\x10\x04\x01", 3), kAskPaper("\x10\x04\x04", 3);

TEST_F(SlowPrinter, AnswersWaitAndKeepTheirOrder) {
    const int fd = connectTo(printer->tcpPort());
    send(fd, kAskPrinter + kAskPaper);
    // 100 ms is well inside the 400 ms delay.
    EXPECT_EQ(receive(fd, 100), "") << "answered before its delay";
    EXPECT_EQ(receive(fd, 1500), "\x16\x12");
    ::close(fd);
}

TEST_F(SlowPrinter, HeldAnswerNeverReachesTheNextConnection) {
    int fd = connectTo(printer->tcpPort());
    // Closing at once leaves the answer still held when the next connection opens. If it leaked,
    // the read below would give 0x16 before 0x12.
    send(fd, kAskPrinter);
    ::close(fd);
    fd = connectTo(printer->tcpPort());
    send(fd, kAskPaper);
    EXPECT_EQ(receive(fd, 1500), "\x12");
    ::close(fd);
}

TEST_F(SlowPrinter, SilentAnswersNothingUntilToldAndControlShowsIt) {
    EXPECT_EQ(control("silent on"), "ok paper=ok cover=closed drawer=closed online asb=off reply-delay=400 silent\n");
    int fd = connectTo(printer->tcpPort());
    send(fd, kAskPrinter);
    // 1000 ms is more than twice the delay, so an empty result means silence and not a late
    // answer.
    EXPECT_EQ(receive(fd, 1000), "");
    ::close(fd);
    EXPECT_EQ(control("silent off"), "ok paper=ok cover=closed drawer=closed online asb=off reply-delay=400\n");
    EXPECT_EQ(control("reply-delay 0"), "ok paper=ok cover=closed drawer=closed online asb=off\n");
    EXPECT_EQ(control("reply-delay 60001").rfind("error ", 0), 0u);
    fd = connectTo(printer->tcpPort());
    send(fd, kAskPrinter);
    // A single 0x16: the query sent during the silence is not answered afterwards.
    EXPECT_EQ(receive(fd, 1000), "\x16");
    ::close(fd);
}

} // namespace
