// monitor: polls every printer's status in rounds (TCP printers from this process by the status
// sweep, others by the fleet runner, a child process a printer) and serves the results at
// /metrics for Prometheus. The HTTP side is small and bounded:
// GET only, a few threads, short time-outs, no request bodies.
#include "commands.h"

#include "exit_codes.h"
#include "fleet_runner.h"
#include "inventory.h"
#include "monitor_metrics.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace qzcli {
namespace {

using Clock = std::chrono::steady_clock;

// Stored by the signal handler and read by the polling loop and nap. volatile sig_atomic_t makes
// that store legal inside a handler and has the loops read it afresh.
volatile sig_atomic_t g_stopMonitor = 0;

// The flag is looked at only between rounds and during naps, so cancelFleet is called as well, for
// a round already under way.
void onMonitorSignal(int) {
    g_stopMonitor = 1;
    cancelFleet();
}

constexpr int kHttpThreads = 4;
constexpr int kHttpTimeoutSeconds = 5;
constexpr std::size_t kHttpKeepAliveRequests = 20;

double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Splits at the last colon. The host must be a dotted IPv4 address, so "localhost:9464" and
// ":9464" are refused. At most five digits keeps stoi in range (99999 at worst) before the 65535
// check. Port 0 passes and later means any free port. host may already be overwritten when this
// returns false.
bool splitListen(const std::string &text, std::string &host, int &port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = text.substr(0, colon);
    const std::string p = text.substr(colon + 1);
    in_addr a{};
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos ||
        ::inet_pton(AF_INET, host.c_str(), &a) != 1)
        return false;
    port = std::stoi(p);
    return port <= 65535;
}

// Sleeps up to ms, waking early when asked to stop.
void nap(int ms) {
    // Sleeps in slices of at most 50 ms, so a stop request is noticed quickly even in a long
    // interval.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!g_stopMonitor && Clock::now() < end)
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), end - Clock::now()));
}

} // namespace

int runMonitor(const MonitorOptions &o, const CommandLine &qz) {
    const auto interval = parseInterval(o.interval);
    if (!interval)
        return fail(kExitUsage, "--interval " + o.interval + ": want 100ms to 24h, e.g. 30s, 500ms, 2m");
    std::string host;
    int port = 0;
    if (!splitListen(o.listen, host, port))
        return fail(kExitUsage, "--listen " + o.listen + ": want ADDR:PORT, e.g. 127.0.0.1:9464");
    int badChoice = 0;
    const auto printers = chosenPrinters(o.inventory, o.only, o.tags, badChoice);
    if (!printers)
        return badChoice;

    std::mutex lock; // guards metrics and counters
    std::vector<PrinterMetrics> metrics(printers->size());
    // Results come back by printer name; this finds each one's slot in metrics. It does not change
    // after the loop below.
    std::map<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < printers->size(); ++i) {
        metrics[i].name = (*printers)[i].name;
        metrics[i].port = (*printers)[i].port;
        byName[metrics[i].name] = i;
    }
    MonitorCounters counters;

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kHttpThreads); };
    server.set_read_timeout(kHttpTimeoutSeconds, 0);
    server.set_write_timeout(kHttpTimeoutSeconds, 0);
    server.set_keep_alive_timeout(kHttpTimeoutSeconds);
    server.set_keep_alive_max_count(kHttpKeepAliveRequests);
    server.set_payload_max_length(0);
    server.Get("/metrics", [&](const httplib::Request &, httplib::Response &res) {
        std::string body;
        {
            // The page is built into a string under the lock and handed over after its release, so
            // polls wait only for the rendering. The scrape is counted first, so each page
            // includes itself.
            std::lock_guard<std::mutex> g(lock);
            ++counters.scrapes;
            body = renderMetrics(metrics, counters);
        }
        res.set_content(body, "text/plain; version=0.0.4; charset=utf-8");
    });
    server.Get("/", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("qz monitor: the printers' status is at /metrics\n", "text/plain; charset=utf-8");
    });
    // Binding comes before the message and the thread: an address in use fails before any printer
    // is polled, and the line printed names the real port even when 0 was asked for.
    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
        return fail(kExitPortFailed, "cannot listen on " + o.listen + " (in use, or not an address of this machine)");
    std::printf("serving metrics on http://%s:%d/metrics, polling %zu printer%s every %s\n", host.c_str(), bound,
                printers->size(), printers->size() == 1 ? "" : "s", o.interval.c_str());
    std::fflush(stdout);
    std::thread http([&] { server.listen_after_bind(); });

    // Both are cleared before the handler is installed; clearing them afterwards could wipe out a
    // stop request that had just arrived.
    g_stopMonitor = 0;
    resetFleetCancel();
    const SignalScope cancelOnSignals(onMonitorSignal);

    const PrinterJob job = printerJob({"status", "--timeout", std::to_string(o.timeoutMs)}, qz);
    FleetRunOptions run;
    run.parallel = o.parallel;
    // Six questions plus two time-outs to spare, but never under 10 seconds: 500 ms gives 10000,
    // 2000 ms gives 16000.
    run.maxTimeMs = std::max(10000, 8 * o.timeoutMs); // a status asks six questions
    FleetObserver observer;
    observer.finished = [&](const FleetResult &r) {
        // A cancelled poll says nothing about the printer, so its last known state stays and
        // neither counter moves.
        if (r.exitCode == kExitCancelled)
            return;
        std::lock_guard<std::mutex> g(lock);
        PrinterMetrics &m = metrics[byName.at(r.name)];
        applyPoll(m, r, unixNow());
        ++(m.up ? counters.pollsUp : counters.pollsDown);
    };
    // TCP printers are asked from this process, as `qz fleet ... status` does; others by children.
    int sweepTimeoutMs = 0;
    // Chosen once, before the loop: with targets every round is a sweep, without them every round
    // runs children.
    const auto targets =
        sweepTargets({"status", "--timeout", std::to_string(o.timeoutMs)}, *printers, run, sweepTimeoutMs);
    while (!g_stopMonitor) {
        const auto start = Clock::now();
        if (targets)
            runFleetStatusSweep(*printers, *targets, sweepTimeoutMs, run, observer);
        else
            runFleet(*printers, job, run, observer);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        {
            std::lock_guard<std::mutex> g(lock);
            ++counters.rounds;
            counters.lastRoundSeconds = seconds;
        }
        // The interval runs from start to start: at 30 s, a 4 s round naps 26 s. A round longer
        // than the interval is capped to it, so the nap is 0 and never negative.
        nap(static_cast<int>(*interval - std::min<double>(seconds * 1000, *interval)));
    }
    // stop makes listen_after_bind return, so join can finish. Both must come before the return,
    // because the thread uses server, metrics and lock by reference.
    server.stop();
    http.join();
    return kExitOk;
}

} // namespace qzcli
