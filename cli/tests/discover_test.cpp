// Discovery: the ranges it takes, and a sweep of 127.0.0.0/29 where one address answers like a
// printer, one accepts and stays silent, one answers like something else, and the rest refuse.
#include "discover.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace qzcli {
namespace {

// Checks address discovery from text to report. The Cidr cases feed one string each to parseCidr
// and compare the resulting bounds. The Discover test starts three FakeHost listeners, each with
// its own thread, on one shared port at different loopback addresses, then passes a parsed range
// to discoverHosts and the hosts it returns to the inventory and text writers. The listeners have
// to be bound before the sweep starts, and their destructors stop the threads when the test ends.
struct CidrCase {
    const char *text;
    const char *first, *last; // nullptr: refused
    int prefix;
};

class Cidr : public ::testing::TestWithParam<CidrCase> {};

TEST_P(Cidr, Range) {
    const CidrCase &c = GetParam();
    AddressRange r;
    std::string error;
    const bool ok = parseCidr(c.text, r, error);
    // Stops the case on a mismatch, so past this point ok also means that first is not null and
    // can be compared.
    ASSERT_EQ(ok, c.first != nullptr) << c.text << ": " << error;
    if (!ok)
        return;
    EXPECT_EQ(dottedAddress(r.first), c.first);
    EXPECT_EQ(dottedAddress(r.last), c.last);
    EXPECT_EQ(r.prefix, c.prefix);
}

// Up to /30 the network and broadcast addresses are left out, so /28 gives .1 to .14, and host
// bits in the text (.77/24) are masked off. A /31 keeps both of its addresses, and an address
// without a prefix counts as /32.
INSTANTIATE_TEST_SUITE_P(
    Forms, Cidr,
    ::testing::Values(CidrCase{"127.0.0.0/24", "127.0.0.1", "127.0.0.254", 24},
                      CidrCase{"127.0.0.77/24", "127.0.0.1", "127.0.0.254", 24},
                      CidrCase{"127.0.0.0/28", "127.0.0.1", "127.0.0.14", 28},
                      CidrCase{"127.0.0.4/30", "127.0.0.5", "127.0.0.6", 30},
                      CidrCase{"127.0.0.4/31", "127.0.0.4", "127.0.0.5", 31},
                      CidrCase{"127.0.0.9", "127.0.0.9", "127.0.0.9", 32},
                      CidrCase{"10.0.0.0/8", "10.0.0.1", "10.255.255.254", 8},
                      CidrCase{"127.0.0.0/33", nullptr, nullptr, 0}, CidrCase{"127.0.0/24", nullptr, nullptr, 0},
                      CidrCase{"127.0.0.0/", nullptr, nullptr, 0}, CidrCase{"host/24", nullptr, nullptr, 0},
                      CidrCase{"127.0.0.0/2x", nullptr, nullptr, 0}));

// A loopback listener on addr:port served by a thread: answer(question) gives the bytes sent
// back for each chunk read (nothing: silent).
class FakeHost {
public:
    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns: the connection waits in the backlog until serve() accepts it. A failed
    // bind only shows in ok(), which the test has to check.
    FakeHost(const char *addr, int port, std::function<std::string(const std::string &)> answer)
        : m_answer(std::move(answer)) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Lets bind succeed while old connections on the same port are still in TIME_WAIT.
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, addr, &sa.sin_addr);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 && ::listen(m_fd, 16) == 0;
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: serve() polls m_fd until it sees the flag, so the descriptor may be
    // closed only after the join.
    ~FakeHost() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    bool ok() const { return m_ok; }

private:
    // Serves one client at a time until it disconnects; others wait in the backlog meanwhile.
    void serve() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 50 ms limit bounds how long the destructor waits for the flag to be noticed.
            if (::poll(&p, 1, 50) != 1)
                continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            // Tests m_stop here too, so a client that stays connected without sending cannot hold
            // up the join.
            for (char buf[64]; !m_stop;) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 50) != 1)
                    continue;
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                const std::string reply = m_answer(std::string(buf, static_cast<std::size_t>(n)));
                ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(c);
        }
    }
    std::function<std::string(const std::string &)> m_answer;
    int m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(Discover, FindsExactlyTheListenersAndTellsPrintersFromTheRest) {
    const int port = qz::testing::freePort();
    // Compares each chunk read with a whole question, so two questions arriving in one chunk would
    // match none and get the default 0x12.
    FakeHost printer("127.0.0.2", port, [](const std::string &q) -> std::string {
        if (q == std::string("\x10\x04\x01", 3))
            return "\x16";
        if (q == std::string("\x10\x04\x04", 3))
            return "\x7e"; // paper out
        if (q == std::string("\x1dI\x43", 3))
            return std::string("_QZ4100\0", 8);
        // The explicit length 8 keeps the closing NUL in the reply; the name expected below has
        // neither the underscore nor the NUL.
        if (q == std::string("\x1dI\x01", 3))
            return "\x20";
        return "\x12";
    });
    FakeHost silent("127.0.0.3", port, [](const std::string &) { return std::string(); });
    FakeHost web("127.0.0.4", port, [](const std::string &) { return std::string("HTTP/1.0 400\r\n\r\n"); });
    ASSERT_TRUE(printer.ok() && silent.ok() && web.ok());

    AddressRange range;
    std::string error;
    // A /29 gives .1 to .6, so three of the six addresses have a listener.
    ASSERT_TRUE(parseCidr("127.0.0.0/29", range, error));
    ProbeSettings s;
    s.port = port;
    s.answerMs = 300;
    const auto hosts = discoverHosts(range, s);
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(dottedAddress(hosts[0].address), "127.0.0.2");
    EXPECT_TRUE(hosts[0].answered);
    EXPECT_EQ(hosts[0].status.printer, 0x16);
    EXPECT_EQ(hosts[0].status.paper, 0x7e);
    EXPECT_EQ(hosts[0].status.modelId, 0x20);
    EXPECT_EQ(hosts[0].status.modelName, "QZ4100");
    EXPECT_EQ(dottedAddress(hosts[1].address), "127.0.0.3");
    EXPECT_FALSE(hosts[1].answered);
    EXPECT_EQ(dottedAddress(hosts[2].address), "127.0.0.4");
    EXPECT_FALSE(hosts[2].answered);

    const std::string p = std::to_string(port);
    // Only the host that answered becomes a live inventory line, named after its address with
    // dashes for dots; the other two are written as # comments.
    EXPECT_EQ(discoverInventory(hosts, port),
              "# printers found by qz discover on TCP port " + p + "\nprinter-127-0-0-2 127.0.0.2:" + p +
                  " model=QZ4100\n# printer-127-0-0-3 127.0.0.3:" + p +
                  "  (connected, no answer to DLE EOT 1)\n# printer-127-0-0-4 127.0.0.4:" + p +
                  "  (connected, no answer to DLE EOT 1)\n");
    // The model id is printed in decimal: 0x20 becomes 32.
    EXPECT_EQ(discoverText({hosts[0]}, port),
              "127.0.0.2:" + p + "  paper out: online, paper end  model QZ4100 (id 32)\n");
}

} // namespace
} // namespace qzcli
