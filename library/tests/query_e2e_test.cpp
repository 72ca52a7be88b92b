// qzQuery and a cancelling progress callback over real loopback TCP with the system's own
// backend: a reply in pieces is collected whole, a silent printer is "no reply", and a
// cancelled job reaches the peer only in part.
#include "loopback.h"
#include "test_support.h"

#include "qz4100.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <thread>

namespace qz::testing {
namespace {

void sendText(int c, const std::string &s) {
    ::send(c, s.data(), s.size(), MSG_NOSIGNAL);
}

TEST(QueryLoopbackTest, ReplyInTwoPiecesIsCollectedWhole) {
    Listener listener;
    ASSERT_TRUE(listener.ok());
    std::string command;
    listener.serveOne([&](int c) {
        command = Listener::readExactly(c, 3);
        sendText(c, std::string("_QZ-", 4));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // well inside the quiet gap
        sendText(c, std::string("4100\0", 5));
        Listener::readAll(c); // stays connected and silent until the library closes
    });
    char reply[64] = {};
    int32_t count = 0;
    ASSERT_EQ(qzQuery("\x1dIC", 3, "127.0.0.1", listener.port(), 0, 5000, reply, 64, &count),
              QZ_QUERY_REPLIED);
    listener.join();
    EXPECT_EQ(command, "\x1dIC");
    EXPECT_EQ(std::string(reply, static_cast<std::size_t>(count)), std::string("_QZ-4100\0", 9));
}

TEST(QueryLoopbackTest, SilentPrinterIsNoReply) {
    Listener listener;
    ASSERT_TRUE(listener.ok());
    listener.serveOne([](int c) { Listener::readAll(c); });
    char reply[1];
    int32_t count = 5;
    EXPECT_EQ(qzQuery("\x10\x04\x01", 3, "127.0.0.1", listener.port(), 0, 150, reply, 1, &count),
              QZ_QUERY_NO_REPLY);
    listener.join();
    EXPECT_EQ(count, 0);
}

int32_t QZ_CALL cancelAfterFirstChunk(int32_t, int32_t done, int32_t, void *) {
    return done >= 512 ? 1 : 0;
}

TEST(ProgressLoopbackTest, CancelledJobReachesThePeerOnlyInPart) {
    Listener listener;
    ASSERT_TRUE(listener.ok());
    listener.collect();
    qzSetProgress(cancelAfterFirstChunk, nullptr);
    const std::string job(4096, 'j');
    EXPECT_EQ(sendx(job.data(), "127.0.0.1", listener.port(), 0, 4096, 0, 0, nullptr), 2);
    qzSetProgress(nullptr, nullptr);
    listener.join(); // returns because the library closed the connection
    EXPECT_EQ(listener.received, std::string(512, 'j'));
}

} // namespace
} // namespace qz::testing
