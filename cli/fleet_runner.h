// Runs one qz command on many printers at once. Each printer's command runs in a child process
// of its own (forked, not a new program): the printer library keeps process-wide state and runs
// one call at a time, so processes are what lets a hundred printers answer in the time of one,
// and a printer that hangs can be stopped without touching the others. The parent only starts
// children, collects what they print and their exit codes, retries, and keeps time limits.
#pragma once

#include "inventory.h"
#include "printer_status.h"
#include "status_sweep.h"

#include <signal.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qzcli {

struct FleetResult {
    std::string name, port;
    int exitCode = -1;                // as qz defines them (exit_codes.h)
    bool ok = false;                  // exitCode 0
    bool started = false;             // false: cancelled before its turn
    int attempts = 0;                 // 1 + retries used
    double seconds = 0;               // from the first start to the last end
    std::vector<std::string> words;   // the outcome in words
    std::optional<StatusBytes> status; // what a status command read
};

struct FleetRunOptions {
    int parallel = 32;      // children at once
    int retries = 0;        // more attempts after a port failure or no answer
    int retryPauseMs = 500; // before each retry (the slot is free meanwhile)
    int maxTimeMs = 300000; // a child still running this long is stopped (Ctrl-C, then killed)
};

// Runs in the child with its standard output and error going to the parent; returns the exit
// code. `port` is the printer's port.
using PrinterJob = std::function<int(const InventoryPrinter &printer)>;

// Called in the parent as each printer finishes (in finishing order), and with the counts while
// children run (for a progress bar).
struct FleetObserver {
    std::function<void(const FleetResult &)> finished;
    std::function<void(std::size_t done, std::size_t total, std::size_t failed)> progress;
};

// Runs job on every printer, at most options.parallel at once. Once cancelFleet() was called
// (from a signal handler), no new child starts, the running ones get Ctrl-C (SIGINT) so they end
// cleanly, and the printers that never started are reported cancelled (130). The results are in
// inventory order.
std::vector<FleetResult> runFleet(const std::vector<InventoryPrinter> &printers, const PrinterJob &job,
                                  const FleetRunOptions &options, const FleetObserver &observer = {});

// `status` on printers that are all IPv4 TCP ports (targets[i] is printers[i]'s): asked from this
// process, every printer on a connection of its own in one poll loop (status_sweep.h), with the
// same questions, time-out per answer, exit codes and words as `qz status` in a child, and the
// same retries, Ctrl-C and observer as runFleet. No process per printer: a sweep of hundreds of
// printers takes about the time of the slowest one.
std::vector<FleetResult> runFleetStatusSweep(const std::vector<InventoryPrinter> &printers,
                                             const std::vector<SweepTarget> &targets, int timeoutMs,
                                             const FleetRunOptions &options, const FleetObserver &observer = {});

// While it lives, SIGINT and SIGTERM run handler (without SA_RESTART, so a wait wakes at once);
// the handlers before it come back when it goes.
class SignalScope {
public:
    explicit SignalScope(void (*handler)(int));
    ~SignalScope();
    SignalScope(const SignalScope &) = delete;
    SignalScope &operator=(const SignalScope &) = delete;

private:
    struct sigaction m_int {}, m_term{};
};

// Async-signal-safe: asks the running runFleet to stop starting children.
void cancelFleet();
bool fleetCancelled();
void resetFleetCancel();

// The line a status child prints for its parent (StatusBytes in a form the parent reads back),
// and its reading; the line starts with a control character no status text holds.
std::string statusRecord(const StatusBytes &b);
std::optional<StatusBytes> findStatusRecord(const std::string &output);

// One quick connection to a TCP printer (address, port): nothing when it is made (and closed
// again), else why not: refused (nobody listens) or no answer within 3 s.
std::optional<std::string> tcpRefusal(const std::string &address, int port);

// The exit code in a word or two ("paper out", "port failure", ...).
std::string exitCodeWords(int code);

} // namespace qzcli
