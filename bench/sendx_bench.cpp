// sendx with 64 KiB jobs through a pseudo-terminal (the caller's descriptor, drained by a
// thread playing the printer) and through loopback TCP (a listener that reads everything).
// The TCP figure is dominated on purpose by the pacing between 512-byte chunks (20 ms each)
// and the pause before close; it is here so later changes can be compared.
#include "qz4100.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kJobSize = 64 * 1024;

std::string job() {
    std::string s(kJobSize, '\0');
    for (int i = 0; i < kJobSize; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>(i * 17);
    return s;
}

// Reads from fd until stop is set; what a printer would do with the bytes.
void drainUntil(int fd, std::atomic<bool> &stop) {
    std::vector<char> buf(1 << 16);
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::read(fd, buf.data(), buf.size()) < 0)
            break;
    }
}

void BM_SendxPty(benchmark::State &state) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    std::atomic<bool> stop{false};
    std::thread printer(drainUntil, master, std::ref(stop));
    const std::string data = job();
    for (auto _ : state) {
        if (sendx(data.data(), "COM1", 115200, slave, kJobSize, 0, 0, nullptr) != 0)
            state.SkipWithError("sendx failed");
    }
    stop = true;
    printer.join();
    ::close(slave);
    ::close(master);
    state.SetBytesProcessed(state.iterations() * kJobSize);
}
BENCHMARK(BM_SendxPty)->Unit(benchmark::kMillisecond);

void BM_SendxLoopbackTcp(benchmark::State &state) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    ::listen(listener, 8);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
    std::atomic<bool> stop{false};
    std::thread printer([&] {
        std::vector<char> buf(1 << 16);
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int c = ::accept(listener, nullptr, nullptr);
            while (c >= 0 && ::read(c, buf.data(), buf.size()) > 0) {
            }
            ::close(c);
        }
    });
    const std::string data = job();
    const int port = ntohs(sa.sin_port);
    for (auto _ : state) {
        if (sendx(data.data(), "127.0.0.1", port, 0, kJobSize, 0, 0, nullptr) != 0)
            state.SkipWithError("sendx failed");
    }
    stop = true;
    printer.join();
    ::close(listener);
    state.SetBytesProcessed(state.iterations() * kJobSize);
}
BENCHMARK(BM_SendxLoopbackTcp)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
