// Speed of many printers at once, as ratios against a baseline measured in the same run:
//   1. `qz fleet INV status --parallel 200` over 200 virtual printers that each answer 100 ms
//      after every question, against `qz status` of one of them (goal: at most 2).
//   2. `qz discover` of a /24 where no address answers a connection, against its connection
//      time-out (goal: at most 2). No answer is made on loopback by a listener whose queue is
//      full: the kernel drops further connection requests, as a network drops them for an
//      address where no host is. Also shown: a /24 where every address refuses at once.
// Everything runs on 127.0.0.0/8. Usage: fleet_bench [rounds]   (build/bin/qz and
// build/bin/qz-virtual-printer beside this program)
#include "loopback.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qz::testing::freePort;
using Clock = std::chrono::steady_clock;

constexpr int kPrinters = 200;
constexpr int kReplyDelayMs = 100;
constexpr int kConnectMs = 500;

fs::path g_bin;

pid_t spawn(const std::vector<std::string> &args, int out = -1) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(out >= 0 ? out : null, 1);
        ::dup2(null, 2);
        qz::testing::execProgram(args);
    }
    return pid;
}

// Seconds one run of qz takes, and its exit code.
double timed(const std::vector<std::string> &args, int &exit) {
    std::vector<std::string> all{(g_bin / "qz").string()};
    all.insert(all.end(), args.begin(), args.end());
    const auto t0 = Clock::now();
    const pid_t pid = spawn(all);
    int status = 0;
    ::waitpid(pid, &status, 0);
    exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}


bool reachable(const std::string &addr, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    g_bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path tmp = fs::temp_directory_path() / ("qz-fleet-bench-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    ::signal(SIGPIPE, SIG_IGN);

    // 1. 200 slow printers (127.0.0.10 to 127.0.0.209) in one virtual printer process.
    const int port = freePort();
    const pid_t vp = spawn({(g_bin / "qz-virtual-printer").string(), "--headless", "--listen",
                            "127.0.0.10-209:" + std::to_string(port), "--reply-delay", std::to_string(kReplyDelayMs),
                            "--state-dir", (tmp / "state").string()});
    for (int i = 0; i < 200 && !reachable("127.0.0.209", port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::ofstream inv(tmp / "printers.txt");
        for (int i = 0; i < kPrinters; ++i)
            inv << "p" << i << " 127.0.0." << 10 + i << ":" << port << "\n";
    }
    std::vector<double> one, all;
    int exitOne = -1, exitAll = -1;
    for (int r = 0; r < rounds; ++r) {
        one.push_back(timed({"status", "--port", "127.0.0.10:" + std::to_string(port)}, exitOne));
        all.push_back(timed({"fleet", (tmp / "printers.txt").string(), "status", "--parallel", "200"}, exitAll));
    }
    ::kill(vp, SIGTERM);
    ::waitpid(vp, nullptr, 0);
    std::printf("status of one printer answering after %d ms:    %.3f s (median of %d, exit %d)\n", kReplyDelayMs,
                median(one), rounds, exitOne);
    std::printf("fleet status of %d such printers, --parallel 200: %.3f s (median of %d, exit %d)\n", kPrinters,
                median(all), rounds, exitAll);
    std::printf("ratio fleet / one: %.2f (goal <= 2)\n\n", median(all) / median(one));

    // 2. A /24 where connection requests go unanswered: a listener on every loopback address of
    // a port, its queue filled and never emptied.
    const int silentPort = freePort();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(silentPort));
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    ::listen(listener, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in to = sa;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<double> silent, refused;
    int exitSilent = -1, exitRefused = -1;
    for (int r = 0; r < rounds; ++r) {
        silent.push_back(timed({"discover", "127.0.1.0/24", "--port", std::to_string(silentPort), "--timeout",
                                std::to_string(kConnectMs)},
                               exitSilent));
        refused.push_back(timed({"discover", "127.0.2.0/24", "--port", std::to_string(freePort()), "--timeout",
                                 std::to_string(kConnectMs)},
                                exitRefused));
    }
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
    std::printf("discover of a /24 where no address answers, --timeout %d: %.3f s (median of %d, exit %d)\n",
                kConnectMs, median(silent), rounds, exitSilent);
    std::printf("ratio discover / connection time-out: %.2f (goal <= 2)\n", median(silent) * 1000 / kConnectMs);
    std::printf("discover of a /24 where every address refuses: %.3f s (exit %d)\n", median(refused), exitRefused);
    fs::remove_all(tmp);
    return 0;
}
