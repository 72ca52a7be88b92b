// Garbage in, speed kept: the live printer on loopback TCP, writing pages and events into an
// output folder as it does for a user, drains a connection of random bytes and one of plain
// text receipts of the same length; each rate is the bytes over the time from the first byte
// sent to the printer closing the connection. Prints both rates and their ratio (goal: random
// bytes at 2 MB/s or more).
//   garbage_speed_bench [MB]   (default 4)
#include "live.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string randomBytes(std::size_t n) {
    std::mt19937_64 rng(20261217);
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t v = rng();
        for (std::size_t k = 0; k < 8 && i + k < n; ++k)
            s[i + k] = char(v >> (8 * k));
    }
    return s;
}

// Receipts of 40 lines of 42 characters, each ended by a partial cut, up to n bytes.
std::string textReceipts(std::size_t n) {
    std::string one = "\x1b@";
    for (int line = 0; line < 40; ++line) {
        char text[64];
        std::snprintf(text, sizeof text, "%-3d ITEM %-20s %8.2f EUR   \n", line, "coffee beans, 250 g", 4.5 + line);
        one += text;
    }
    one += "\x1dV\x01";
    std::string s;
    while (s.size() + one.size() <= n)
        s += one;
    return s;
}

// Sends job on one connection and waits until the printer has read it all and closed; seconds.
double drain(int port, const std::string &job) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const auto start = Clock::now();
    for (std::size_t at = 0; at < job.size();) {
        const ssize_t n = ::send(fd, job.data() + at, job.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            std::perror("send");
            std::exit(1);
        }
        at += std::size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    const double mb = argc > 1 ? std::atof(argv[1]) : 4.0;
    const std::size_t size = std::size_t(mb * 1e6);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qzvp_garbage_bench_" + std::to_string(::getpid()));
    vp::LiveOptions o;
    o.listen = "127.0.0.1:0";
    o.pty = false;
    o.outDir = (dir / "out").string();
    o.stateDir = (dir / "state").string();
    vp::LivePrinter printer(o);
    std::string error;
    if (!printer.start(error)) {
        std::fprintf(stderr, "garbage_speed_bench: %s\n", error.c_str());
        return 1;
    }
    std::thread serving([&] { printer.run(); });

    const std::string garbage = randomBytes(size), receipts = textReceipts(size);
    drain(printer.tcpPort(), receipts.substr(0, 100000)); // glyphs drawn once, as in a printer that ran
    const double receiptSeconds = drain(printer.tcpPort(), receipts);
    const double garbageSeconds = drain(printer.tcpPort(), garbage);
    printer.stop();
    serving.join();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    const double receiptRate = double(receipts.size()) / receiptSeconds / 1e6;
    const double garbageRate = double(garbage.size()) / garbageSeconds / 1e6;
    std::printf("text receipts: %.1f MB in %.2f s = %.2f MB/s\n", receipts.size() / 1e6, receiptSeconds,
                receiptRate);
    std::printf("random bytes:  %.1f MB in %.2f s = %.2f MB/s\n", garbage.size() / 1e6, garbageSeconds,
                garbageRate);
    std::printf("ratio random/receipts: %.2f (goal: random bytes at 2 MB/s or more: %s)\n",
                garbageRate / receiptRate, garbageRate >= 2.0 ? "met" : "NOT met");
    return 0;
}
