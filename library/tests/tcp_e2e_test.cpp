// sendx and rwPP over real loopback TCP with the system's own backend: bytes, pacing in the
// log, replies, and the bounds that keep a dead or silent peer from hanging the caller.
#include "loopback.h"
#include "platform/platform.h"
#include "test_support.h"

#include "qz4100.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qz::testing {
namespace {

class TcpTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_descriptors = openDescriptors();
        ::setenv("QZ4100_LOG", dir.path("qzdll.log").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QZ4100_LOG");
        EXPECT_EQ(openDescriptors(), m_descriptors) << "a socket leaked";
    }

    std::string log() const { return readFile(dir.path("qzdll.log")); }

    TempDir dir;
    std::size_t m_descriptors = 0;
};

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + 7) & 0xff);
    return s;
}

TEST_F(TcpTest, JobArrivesInChunksWithPacingLogged) {
    dir.touch("qzdll.log");
    Listener listener;
    ASSERT_TRUE(listener.ok());
    listener.collect();
    const std::string job = pattern(1300);
    EXPECT_EQ(sendx(job.data(), "127.0.0.1", listener.port(), 0, 1300, 0, 0, nullptr), 0);
    listener.join();
    EXPECT_EQ(listener.received, job);
    const std::string text = log();
    EXPECT_NE(text.find(" k=0, skrv=0, nob=1 \n WriteFile( 512 ), ok=0, nob=0, skrv=512, wsae=0, lerr=0 \n"
                        " k=1, skrv=0, nob=0 \n WriteFile( 512 ), ok=0, nob=0, skrv=512, wsae=0, lerr=0 \n"
                        " k=1, skrv=0, nob=0 \n WriteFile( 276 ), ok=0, nob=0, skrv=276, wsae=0, lerr=0 \n"),
              std::string::npos)
        << text;
}

TEST_F(TcpTest, ReplyIsRead) {
    Listener listener;
    listener.serveOne([](int c) {
        if (Listener::readExactly(c, 3) == "\x10\x04\x01")
            ::send(c, "\x16\x00\x12", 3, MSG_NOSIGNAL);
        Listener::readAll(c);
    });
    char reply[16];
    std::memset(reply, '-', sizeof reply);
    EXPECT_EQ(sendx("\x10\x04\x01", "127.0.0.1", listener.port(), 0, 3, 100, 16, reply), 0);
    listener.join();
    EXPECT_EQ(toHex(std::string(reply, 5)), "16 00 12 2d 2d");
}

TEST_F(TcpTest, SilentPrinterGivesAnEmptyReplyNotAHang) {
    dir.touch("qzdll.log");
    Listener listener;
    listener.serveOne([](int c) { Listener::readAll(c); });
    char reply[8] = "unset";
    EXPECT_EQ(sendx("ABC", "127.0.0.1", listener.port(), 0, 3, 10, 8, reply), 0);
    listener.join();
    EXPECT_STREQ(reply, "unset");
    EXPECT_NE(
        log().find(" sendx=1, port=127.0.0.1, baud=" + std::to_string(listener.port()) + ", dw=0, nob=0 \n"),
        std::string::npos)
        << log();
}

TEST_F(TcpTest, RwppQueryAnswered) {
    Listener listener;
    listener.serveOne([](int c) {
        if (Listener::readExactly(c, 3) == "\x1d\x49\x42")
            ::send(c, "_QZ\0", 4, MSG_NOSIGNAL);
        Listener::readAll(c);
    });
    char buf[16] = {};
    EXPECT_EQ(rwPP(3, buf, "127.0.0.1", listener.port(), 0), 0);
    listener.join();
    EXPECT_STREQ(buf, "_QZ");
}

TEST_F(TcpTest, RwppSilentPrinterIsNoFailure) {
    Listener listener;
    listener.serveOne([](int c) { Listener::readAll(c); });
    char buf[16] = "keep";
    EXPECT_EQ(rwPP(101, buf, "127.0.0.1", listener.port(), 0), 0);
    listener.join();
    EXPECT_STREQ(buf, "keep");
}

// Extended mode always goes to port 9100; a listener on a loopback address of its own keeps
// the test clear of anything else on 127.0.0.1:9100.
TEST_F(TcpTest, ExtendedCommandGoesToPort9100) {
    Listener listener("127.0.93.1", 9100);
    if (!listener.ok())
        GTEST_SKIP() << "127.0.93.1:9100 is not free";
    listener.collect();
    char buf[16] = "5";
    EXPECT_EQ(rwPP(60, buf, "127.0.93.1", 960517, 0), 0);
    listener.join();
    EXPECT_EQ(toHex(listener.received), "1d 67 38 09 35");
}

TEST_F(TcpTest, PeerThatClosedIsAFailedWriteNotASignal) {
    Listener listener;
    // Take the first chunk, then close: the next chunk meets a closed peer (which answers with
    // a reset) and the one after fails with a broken pipe. Without MSG_NOSIGNAL the process
    // would die of SIGPIPE there.
    listener.serveOne([](int c) { Listener::readExactly(c, 512); });
    const std::string job = pattern(8000);
    EXPECT_EQ(sendx(job.data(), "127.0.0.1", listener.port(), 0, 8000, 0, 0, nullptr), 2);
    listener.join();
}

// A peer that resets the connection part-way through a long job: result 2 at once, without the
// close pause of the whole job (200000 / 7 ms, about 29 s).
TEST_F(TcpTest, PeerResetMidJobFailsWithoutTheClosePause) {
    dir.touch("qzdll.log");
    Listener listener;
    listener.serveOne([](int c) {
        Listener::readExactly(c, 20000);
        const linger reset{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    });
    const std::string job = pattern(200000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sendx(job.data(), "127.0.0.1", listener.port(), 0, 200000, 0, 0, nullptr), 2);
    const auto took = std::chrono::steady_clock::now() - start;
    listener.join();
    EXPECT_LT(took, std::chrono::seconds(15)) << "the close pause ran after the failure";
    EXPECT_EQ(log().find(" unacked="), std::string::npos);
}

// A printer that takes the connection but never reads: the job fits the socket buffers, so
// every send succeeds, but its bytes stay unacknowledged after the close pause and 2 s more.
TEST_F(TcpTest, JobThePrinterNeverAcknowledgesFails) {
    dir.touch("qzdll.log");
    Listener listener("127.0.0.1", 0, 4096);
    std::atomic<bool> done{false};
    listener.serveOne([&](int) {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    const std::string job = pattern(7000);
    EXPECT_EQ(sendx(job.data(), "127.0.0.1", listener.port(), 0, 7000, 0, 0, nullptr), 2);
    done = true;
    listener.join();
    EXPECT_NE(log().find(" unacked="), std::string::npos) << log();
}

// A peer that stops reading fills both kernel buffers; the send must then give up at its
// bound with an error instead of blocking for good. Shown on the backend's send itself, with
// a short bound and more data than loopback buffers can hold.
TEST(TcpBackendTest, SendToAPeerThatStopsReadingEndsAtItsBound) {
    Listener listener("127.0.0.1", 0, 4096);
    std::atomic<bool> done{false};
    listener.serveOne([&](int) {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    Platform &p = systemPlatform();
    Socket s = p.socketCreate();
    ASSERT_NE(s, kInvalidSocket);
    ASSERT_EQ(p.socketConnect(s, 0x7f000001, static_cast<std::uint16_t>(listener.port()), 3000),
              ConnectResult::Connected);
    const std::vector<std::uint8_t> flood(64u << 20, 0x55);
    EXPECT_EQ(p.socketSend(s, flood.data(), static_cast<std::uint32_t>(flood.size()), 300), -1);
    EXPECT_EQ(p.lastSocketError(), ETIMEDOUT);
    p.socketClose(s);
    done = true;
}

TEST_F(TcpTest, RefusedConnectionIsResultOne) {
    int port;
    {
        Listener reserve;
        port = reserve.port();
    }
    EXPECT_EQ(sendx("A", "127.0.0.1", port, 0, 1, 0, 0, nullptr), 1);
}

TEST_F(TcpTest, PrinterThatComesUpDuringTheRetriesIsReached) {
    int port;
    {
        Listener reserve;
        port = reserve.port();
    }
    std::string received;
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Listener listener("127.0.0.1", port);
        if (!listener.ok())
            return;
        listener.collect();
        listener.join();
        received = listener.received;
    });
    const int rc = sendx("late", "127.0.0.1", port, 0, 0, 0, 0, nullptr);
    late.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(received, "late");
}

// A listener whose accept queue is full drops new SYNs: a connect then gets no answer at
// all. The attempt must end after its bound and no further attempts be made.
TEST_F(TcpTest, UnansweredConnectIsBounded) {
    Listener listener("127.0.0.1", 0, 0, 0);
    ASSERT_TRUE(listener.ok());
    std::vector<int> fillers;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool full = false;
    for (int i = 0; i < 16 && !full; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        pollfd p{c, POLLOUT, 0};
        full = ::poll(&p, 1, 500) == 0;
        fillers.push_back(c);
    }
    ASSERT_TRUE(full) << "the accept queue never filled";
    EXPECT_EQ(sendx("A", "127.0.0.1", listener.port(), 0, 1, 0, 0, nullptr), 1);
    for (int c : fillers)
        ::close(c);
}

} // namespace
} // namespace qz::testing
