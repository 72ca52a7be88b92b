// Loopback TCP for end-to-end tests, 127.0.0.0/8 only: a listener that accepts one connection on
// a thread and does what the test asks (collect, answer, close, or never read), a free port, a
// connection, a line read with a time limit.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace qz::testing {

class Listener {
public:
    // Binds address:port (port 0 picks a free one). rcvbuf > 0 shrinks the receive buffer of
    // accepted connections; backlog as for listen().
    explicit Listener(const char *address = "127.0.0.1", int port = 0, int rcvbuf = 0, int backlog = 4) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (rcvbuf > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, address, &sa.sin_addr);
        m_ok =
            ::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 && ::listen(m_fd, backlog) == 0;
        socklen_t len = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len);
        m_port = ntohs(sa.sin_port);
    }
    ~Listener() {
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    int fd() const { return m_fd; }

    // Accepts one connection (waiting at most 20 s) and hands it to serve, then closes it.
    void serveOne(std::function<void(int)> serve) {
        m_thread = std::thread([this, serve = std::move(serve)] {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20000) != 1)
                return;
            int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            serve(c);
            ::close(c);
        });
    }

    // Accepts one connection and collects what arrives until the peer closes.
    void collect() {
        serveOne([this](int c) { received = readAll(c); });
    }

    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }

    // Reads until the peer closes or 20 s pass.
    static std::string readAll(int c) {
        std::string all;
        char buf[65536];
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                continue;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            all.append(buf, static_cast<std::size_t>(n));
        }
        return all;
    }

    // Reads exactly n bytes (or until the peer closes or 20 s pass).
    static std::string readExactly(int c, std::size_t n) {
        std::string all;
        char buf[4096];
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (all.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                continue;
            ssize_t got = ::recv(c, buf, std::min(sizeof buf, n - all.size()), 0);
            if (got <= 0)
                break;
            all.append(buf, static_cast<std::size_t>(got));
        }
        return all;
    }

    std::string received; // what collect() got

private:
    int m_fd = -1;
    int m_port = 0;
    bool m_ok = false;
    std::thread m_thread;
};

// A TCP port free on 127.0.0.1 a moment ago.
inline int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

// A connected socket to addr:port, or -1.
inline int connectTo(const std::string &addr, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connected socket to 127.0.0.1:port, or -1.
inline int connectTo(int port) {
    return connectTo("127.0.0.1", port);
}

// Up to one line from fd within ms milliseconds (without its line end); nothing on time-out or end.
inline std::optional<std::string> readLine(int fd, int ms) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1)
            return std::nullopt;
        char c = 0;
        if (::read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace qz::testing
