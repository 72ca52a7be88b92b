/*
 * Runs one job against many printers at once and collects a FleetResult for each, in the order of
 * the inventory. runFleet forks a child per attempt, reads its output through a pipe and polls the
 * pipes from a single loop; runFleetStatusSweep does status queries without children, in rounds of
 * sweepStatus. Both keep results in slots addressed by printer index, retry the same exit codes
 * and report through Tally. A child hands its status bytes back as a text line, written by
 * statusRecord and recovered by findStatusRecord. Both watch the shared cancel flag, which stays
 * set until resetFleetCancel clears it.
 */
#include "fleet_runner.h"

#include "exit_codes.h"
#include "status_sweep.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <deque>
#include <sstream>

namespace qzcli {
namespace {

using Clock = std::chrono::steady_clock;

// A volatile sig_atomic_t is a type that a signal handler may write while the loops read it.
volatile sig_atomic_t g_cancel = 0;

// The buffer may grow to twice this size before it is cut back, so the oldest bytes are not
// shifted out on each read.
constexpr std::size_t kKeptOutput = 8192; // the last bytes of a child's output that are kept
constexpr int kKillGraceMs = 3000;        // after Ctrl-C, how long a child may take to end
// The leading control byte 0x1e marks the line as a record, which lets lastLine skip it. The hex
// escape ends there only because 'q' is no hex digit; a tag starting with a to f would be
// swallowed by it.
constexpr const char *kRecordTag = "\x1eqz-status ";

// One live child, that is one attempt at a printer. The entry owns the read end of the pipe until
// ended() closes it, and index leads back to the slot that outlives it.
struct Running {
    std::size_t index = 0;
    pid_t pid = -1;
    int fd = -1; // its standard output and error
    std::string output;
    Clock::time_point deadline;
    bool interrupted = false; // SIGINT sent (time limit or cancel)
    bool timedOut = false;
    bool eof = false;
};

// What is kept for a printer across its attempts. firstStart is set once, so the reported seconds
// include earlier attempts and the pauses between them.
struct Slot {
    FleetResult result;
    Clock::time_point firstStart;
};

// Printers finished so far; each one counted is told to the observer.
struct Tally {
    std::size_t total, done = 0, failed = 0;
    // Must run exactly once per printer, or done would not end at total. ok is set before the
    // observers are called, so they see a finished result.
    void count(FleetResult &r, const FleetObserver &observer) {
        r.ok = r.exitCode == kExitOk;
        ++done;
        failed += r.ok ? 0 : 1;
        if (observer.finished)
            observer.finished(r);
        if (observer.progress)
            observer.progress(done, total, failed);
    }
};

// Rounded up, because a remainder of 0.3 ms cut to 0 would make poll return before the time has
// come. The clamp to 0..1000 precedes the cast, so a distant or past time still gives a valid poll
// timeout.
int msUntil(Clock::time_point t) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 1000));
}

std::size_t fileLimit() {
    rlimit r{};
    return ::getrlimit(RLIMIT_NOFILE, &r) == 0 ? static_cast<std::size_t>(r.rlim_cur) : 1024;
}

// Runs in the forked child and never returns. Default signal actions replace the handlers
// inherited from the parent, so the parent's SIGINT ends the child unless the job installs a
// handler of its own. Output is moved to descriptors 1 and 2 before everything from 3 up is
// closed, including the original write end; a copy left open in a sibling would keep the parent
// from seeing end of file.
[[noreturn]] void childMain(int writeEnd, const InventoryPrinter &printer, const PrinterJob &job) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    // Standard input becomes empty, so the children do not compete for the terminal. The copy made
    // by dup2 does not carry the close-on-exec flag.
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0)
        ::dup2(devNull, 0);
    ::dup2(writeEnd, 1);
    ::dup2(writeEnd, 2);
    ::close_range(3, ~0u, 0); // other printers' pipes and the parent's sockets are not ours
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines in the order written, as on a terminal
    const int rc = job(printer);
    // _exit skips the flushing of stdio as well as the exit handlers and static destructors copied
    // from the parent, so the buffers must be written out here.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(rc);
}

// The last line of text that is not the status record, without "qz: " in front.
std::string lastLine(const std::string &output) {
    // The output "qz: no paper" followed by a status record gives "no paper".
    std::istringstream in(output);
    std::string line, last;
    while (std::getline(in, line)) {
        // A line ending in CR LF loses its CR first, so a line holding nothing else counts as
        // empty and cannot become the last one.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] != '\x1e')
            last = line;
    }
    if (last.rfind("qz: ", 0) == 0)
        last.erase(0, 4);
    return last;
}

// Only failures to reach the printer or get an answer are repeated. A reported state such as paper
// out, or a bad command line, is final.
bool retriable(int code) {
    return code == kExitPortFailed || code == kExitNoAnswer;
}

} // namespace

// Installs the handler for SIGINT and SIGTERM and remembers what was there before. The zeroed
// flags leave out SA_RESTART, so a blocking call can return with EINTR when the signal arrives.
SignalScope::SignalScope(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    ::sigaction(SIGINT, &sa, &m_int);
    ::sigaction(SIGTERM, &sa, &m_term);
}

// Puts back the saved actions, so nested scopes must end in reverse order of their creation.
SignalScope::~SignalScope() {
    ::sigaction(SIGINT, &m_int, nullptr);
    ::sigaction(SIGTERM, &m_term, nullptr);
}

// Only sets the flag, so it can be called from a signal handler; the running loops do the actual
// stopping.
void cancelFleet() {
    g_cancel = 1;
}

bool fleetCancelled() {
    return g_cancel != 0;
}

// Needed before another run in the same process: with the flag still set, runFleet would report
// all waiting printers as cancelled without starting them.
void resetFleetCancel() {
    g_cancel = 0;
}

namespace {

// Used for the wait in tcpRefusal, for the sweep and in the message that quotes it (3000 ms reads
// "3 s"), so wait and wording change together.
constexpr int kTcpConnectMs = 3000;

std::string connectFailureWords(const std::string &address, int port, int err) {
    if (err == ETIMEDOUT)
        return "no connection to " + address + ":" + std::to_string(port) + " within " +
               std::to_string(kTcpConnectMs / 1000) + " s";
    return "no connection to " + address + ":" + std::to_string(port) + ": " + std::strerror(err) +
           (err == ECONNREFUSED ? " (nothing listens there)" : "");
}

} // namespace

// Tries a connection and closes it again without sending anything. nullopt means either that the
// connection worked or that this function cannot tell: the address is not dotted IPv4, or no
// socket could be made.
std::optional<std::string> tcpRefusal(const std::string &address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
        return std::nullopt; // not ours to judge: the library names it
    // Non-blocking, so that connect returns at once and poll sets the limit instead of the
    // system's own, usually far longer, time-out.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    int err = 0;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, kTcpConnectMs) != 1)
                err = ETIMEDOUT;
            else {
                // The socket also becomes writable when the connection fails, so poll alone proves
                // nothing. SO_ERROR holds the real outcome, 0 for success.
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            }
        }
    }
    ::close(fd);
    if (err == 0)
        return std::nullopt;
    return connectFailureWords(address, port, err);
}

std::string exitCodeWords(int code) {
    switch (code) {
    case kExitOk:
        return "ok";
    case kExitPortFailed:
        return "port failure";
    case kExitUsage:
        return "bad command line";
    case kExitBadInput:
        return "bad input file";
    case kExitNoAnswer:
        return "no answer";
    case kExitOffline:
        return "off line";
    case kExitPaperOut:
        return "paper out";
    case kExitPrinterError:
        return "printer error";
    case kExitCancelled:
        return "cancelled";
    default:
        // Also reached by children ended by a signal: one stopped with SIGKILL has 128 + 9 and
        // reads "exit 137".
        return "exit " + std::to_string(code);
    }
}

// One line of six fields separated by blanks: the four status bytes, the model id and the model
// name, with "-" for a missing one. findStatusRecord reads the same order, so the two must change
// together.
std::string statusRecord(const StatusBytes &b) {
    auto byte = [](const std::optional<std::uint8_t> &v) { return v ? std::to_string(*v) : std::string("-"); };
    std::string name = "-";
    if (b.modelName) {
        // Hex keeps blanks and line ends in a name from breaking the record: "Ab" is written as
        // 4162. Reading the characters as unsigned keeps c >> 4 within 0 to 15.
        static const char *digits = "0123456789abcdef";
        name.clear();
        for (unsigned char c : *b.modelName)
            name += digits[c >> 4], name += digits[c & 15];
        // An empty name would leave the sixth field out and make the record unreadable, so it is
        // written as missing and reads back as absent.
        if (name.empty())
            name = "-";
    }
    return kRecordTag + byte(b.printer) + " " + byte(b.offline) + " " + byte(b.error) + " " + byte(b.paper) +
           " " + byte(b.modelId) + " " + name + "\n";
}

std::optional<StatusBytes> findStatusRecord(const std::string &output) {
    // Searching from the end makes the last record win when a child wrote several.
    const auto at = output.rfind(kRecordTag);
    if (at == std::string::npos)
        return std::nullopt;
    std::istringstream in(output.substr(at + std::strlen(kRecordTag)));
    std::string f[6];
    for (std::string &field : f)
        if (!(in >> field))
            return std::nullopt;
    // Returns false only for malformed text; "-" is accepted and leaves the value empty. At most
    // three digits reach stoi, so it cannot overflow, and "256" is then refused by value.
    auto byte = [](const std::string &t, std::optional<std::uint8_t> &v) {
        if (t == "-")
            return true;
        if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(t) > 255)
            return false;
        v = static_cast<std::uint8_t>(std::stoi(t));
        return true;
    };
    StatusBytes b;
    if (!byte(f[0], b.printer) || !byte(f[1], b.offline) || !byte(f[2], b.error) || !byte(f[3], b.paper) ||
        !byte(f[4], b.modelId))
        return std::nullopt;
    if (f[5] != "-") {
        // Two digits make one character, so an odd length means a damaged name, and the whole
        // record is dropped.
        if (f[5].size() % 2 || f[5].find_first_not_of("0123456789abcdef") != std::string::npos)
            return std::nullopt;
        std::string name;
        for (std::size_t i = 0; i < f[5].size(); i += 2)
            name += static_cast<char>(std::stoi(f[5].substr(i, 2), nullptr, 16));
        b.modelName = name;
    }
    return b;
}

// Each printer is in one of three places: waiting, running, or finished through finish(). Each
// pass of the loop handles a cancel, starts what is due, polls the pipes, enforces deadlines and
// collects ended children. The number of children is also bounded by the file limit: 256
// descriptors allow at most 224, and a limit of 64 or less allows one.
std::vector<FleetResult> runFleet(const std::vector<InventoryPrinter> &printers, const PrinterJob &job,
                                  const FleetRunOptions &options, const FleetObserver &observer) {
    raiseFileLimit();
    // Every child holds a pipe end here; keep room for the rest of the process.
    const std::size_t parallel =
        std::max<std::size_t>(1, std::min<std::size_t>(options.parallel, fileLimit() > 64 ? fileLimit() - 32 : 1));
    std::vector<Slot> slots(printers.size());
    std::deque<std::pair<std::size_t, Clock::time_point>> waiting; // printer, not before
    for (std::size_t i = 0; i < printers.size(); ++i) {
        slots[i].result.name = printers[i].name;
        slots[i].result.port = printers[i].port;
        waiting.emplace_back(i, Clock::now());
    }
    std::vector<Running> running;
    Tally tally{printers.size()};
    bool cancelSeen = false;

    auto finish = [&](std::size_t index) { tally.count(slots[index].result, observer); };

    // Either adds an entry to running or, if the pipe or the fork fails, finishes the printer at
    // once without a retry.
    auto start = [&](std::size_t index) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) {
            FleetResult &r = slots[index].result;
            r.exitCode = kExitPortFailed;
            r.words = {std::string("cannot start: pipe: ") + std::strerror(errno)};
            finish(index);
            return;
        }
        // fork copies unwritten stdio buffers; without these flushes the child would write the
        // parent's pending text a second time, into its pipe.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(p[0]);
            childMain(p[1], printers[index], job);
        }
        ::close(p[1]);
        Slot &s = slots[index];
        if (pid < 0) {
            ::close(p[0]);
            s.result.exitCode = kExitPortFailed;
            s.result.words = {std::string("cannot start: fork: ") + std::strerror(errno)};
            finish(index);
            return;
        }
        ::fcntl(p[0], F_SETFL, ::fcntl(p[0], F_GETFL) | O_NONBLOCK);
        if (!s.result.started)
            s.firstStart = Clock::now();
        s.result.started = true;
        ++s.result.attempts;
        Running r;
        r.index = index;
        r.pid = pid;
        r.fd = p[0];
        // The time limit applies to each attempt, not to the printer as a whole.
        r.deadline = Clock::now() + std::chrono::milliseconds(options.maxTimeMs);
        running.push_back(std::move(r));
    };

    // A child has ended: its outcome, then a retry or the result.
    auto ended = [&](Running &r, int waitStatus) {
        ::close(r.fd);
        Slot &s = slots[r.index];
        FleetResult &res = s.result;
        // An exit code is taken as it is. Death by SIGINT or SIGTERM counts as cancelled, and
        // another signal n becomes 128 + n, as shells report it.
        if (WIFEXITED(waitStatus))
            res.exitCode = WEXITSTATUS(waitStatus);
        else
            res.exitCode = WTERMSIG(waitStatus) == SIGINT || WTERMSIG(waitStatus) == SIGTERM
                               ? static_cast<int>(kExitCancelled)
                               : 128 + WTERMSIG(waitStatus);
        // A child stopped at its time limit usually dies of the SIGINT sent to it, which was just
        // mapped to cancelled. This puts the real cause back, and thereby makes the attempt
        // eligible for a retry.
        if (r.timedOut)
            res.exitCode = kExitNoAnswer;
        res.seconds = std::chrono::duration<double>(Clock::now() - s.firstStart).count();
        res.status = findStatusRecord(r.output);
        // A status record describes the printer better than the last line of output, but after a
        // cancel or a time-out the words should tell why the attempt ended.
        if (res.status && res.exitCode != kExitCancelled && !r.timedOut) {
            res.words = statusWords(decodeStatus(*res.status));
        } else {
            char limit[32];
            // %g drops needless zeros: 60000 ms reads "60" and 1500 ms reads "1.5".
            std::snprintf(limit, sizeof limit, "%g", options.maxTimeMs / 1000.0);
            std::string words =
                r.timedOut ? "no result within " + std::string(limit) + " s: stopped" : lastLine(r.output);
            if (words.rfind(res.port + ": ", 0) == 0) // the report names the port already
                words.erase(0, res.port.size() + 2);
            if (words.empty())
                words = exitCodeWords(res.exitCode);
            res.words = {words};
        }
        // attempts already includes the one that just ended, so retries = 2 allows three attempts
        // in total.
        if (retriable(res.exitCode) && res.attempts <= options.retries && !g_cancel)
            waiting.emplace_back(r.index, Clock::now() + std::chrono::milliseconds(options.retryPauseMs));
        else
            finish(r.index);
    };

    if (observer.progress)
        observer.progress(0, printers.size(), 0);
    while (!waiting.empty() || !running.empty()) {
        // Done once per run. Children not yet interrupted get SIGINT and the grace period; one
        // already interrupted by its time limit keeps its earlier deadline. Waiting printers are
        // finished here, while running ones still pass through ended().
        if (g_cancel && !cancelSeen) {
            cancelSeen = true;
            for (Running &r : running)
                if (!r.interrupted) {
                    ::kill(r.pid, SIGINT);
                    r.interrupted = true;
                    r.deadline = Clock::now() + std::chrono::milliseconds(kKillGraceMs);
                }
            for (const auto &[index, notBefore] : waiting) {
                FleetResult &res = slots[index].result;
                res.exitCode = kExitCancelled;
                res.words = {res.started ? "cancelled before its retry" : "cancelled before it started"};
                finish(index);
            }
            waiting.clear();
        }
        // Start what may start: printers in order, a retry once its pause is over.
        for (auto it = waiting.begin(); it != waiting.end() && running.size() < parallel && !g_cancel;) {
            if (it->second <= Clock::now()) {
                const std::size_t index = it->first;
                // Erasing returns the next entry to look at, and it happens before start() so that
                // the printer is no longer listed as waiting when it runs or fails.
                it = waiting.erase(it);
                start(index);
            } else {
                ++it;
            }
        }
        // The upper limit of one poll. A signal that arrives just before poll does not interrupt
        // it, so the cancel flag is looked at again after 200 ms at the latest.
        int timeout = 200;
        for (const auto &[index, notBefore] : waiting)
            timeout = std::min(timeout, msUntil(notBefore));
        std::vector<pollfd> fds;
        for (const Running &r : running) {
            timeout = std::min(timeout, msUntil(r.deadline));
            if (r.eof)
                timeout = std::min(timeout, 5); // its output ended: wait for it to exit
            // poll ignores negative descriptors. Keeping an entry for a child whose output has
            // ended makes fds[i] belong to running[i], which the loop after poll depends on;
            // running must not change in between.
            fds.push_back({r.eof ? -1 : r.fd, POLLIN, 0});
        }
        // If the last printers all failed to start, nothing is left to wait for.
        if (running.empty() && waiting.empty())
            break;
        ::poll(fds.data(), fds.size(), timeout);
        for (std::size_t i = 0; i < running.size(); ++i) {
            Running &r = running[i];
            if (!r.eof && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[4096];
                // Reads until the pipe is empty. EAGAIN and EINTR only end this pass, while 0 or
                // another error marks the output as ended.
                for (;;) {
                    const ssize_t n = ::read(r.fd, buf, sizeof buf);
                    if (n > 0) {
                        r.output.append(buf, static_cast<std::size_t>(n));
                        // Past 16384 bytes only the last 8192 are kept. The end matters, since
                        // both the status record and the last line are looked for from there.
                        if (r.output.size() > 2 * kKeptOutput)
                            r.output.erase(0, r.output.size() - kKeptOutput);
                        continue;
                    }
                    if (n == 0 || (errno != EAGAIN && errno != EINTR))
                        r.eof = true;
                    break;
                }
            }
            // Two stages: the first deadline sends SIGINT, so the job can close its port, and
            // allows 3 more seconds; if that passes as well, SIGKILL follows.
            if (Clock::now() >= r.deadline) {
                if (!r.interrupted) {
                    r.timedOut = true;
                    r.interrupted = true;
                    ::kill(r.pid, SIGINT);
                    r.deadline = Clock::now() + std::chrono::milliseconds(kKillGraceMs);
                } else {
                    ::kill(r.pid, SIGKILL);
                }
            }
        }
        // Going backwards lets an entry be erased without shifting those still to be visited.
        for (std::size_t i = running.size(); i-- > 0;) {
            // A child that ended has closed its pipe: only those are asked (or one past its time).
            int status = 0;
            if ((!running[i].eof && !running[i].interrupted) ||
                ::waitpid(running[i].pid, &status, WNOHANG) != running[i].pid)
                continue;
            // The child is gone: what it wrote last is still in the pipe.
            char buf[4096];
            // The pipe is non-blocking, so this ends even if some other process still holds its
            // write end.
            for (ssize_t n; (n = ::read(running[i].fd, buf, sizeof buf)) > 0;)
                running[i].output.append(buf, static_cast<std::size_t>(n));
            // Moved out before the erase, because ended() takes a reference and the entry in the
            // vector is about to go.
            Running r = std::move(running[i]);
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            ended(r, status);
        }
    }
    // Slots were filled by index, so the results match the order of printers whatever the order of
    // finishing.
    std::vector<FleetResult> results;
    results.reserve(slots.size());
    for (Slot &s : slots)
        results.push_back(std::move(s.result));
    return results;
}

// targets must run parallel to printers: targets[i] is the address of printers[i]. Each round
// sweeps the printers still open, and those worth a retry form the next round.
std::vector<FleetResult> runFleetStatusSweep(const std::vector<InventoryPrinter> &printers,
                                             const std::vector<SweepTarget> &targets, int timeoutMs,
                                             const FleetRunOptions &options, const FleetObserver &observer) {
    std::vector<Slot> slots(printers.size());
    std::vector<std::uint64_t> round; // the printers of this round, by their index
    for (std::size_t i = 0; i < printers.size(); ++i) {
        slots[i].result.name = printers[i].name;
        slots[i].result.port = printers[i].port;
        round.push_back(i);
    }
    Tally tally{printers.size()};
    // Marks printers already reported, so the closing pass finds exactly those that a cancel left
    // open and none is counted twice.
    std::vector<bool> over(slots.size(), false);
    auto finish = [&](std::size_t index) {
        FleetResult &r = slots[index].result;
        over[index] = true;
        if (r.started)
            r.seconds = std::chrono::duration<double>(Clock::now() - slots[index].firstStart).count();
        tally.count(r, observer);
    };
    if (observer.progress)
        observer.progress(0, printers.size(), 0);

    SweepSettings settings;
    // The same constant that connectFailureWords quotes, so the message states the limit that was
    // really applied.
    settings.connectMs = kTcpConnectMs;
    settings.answerMs = timeoutMs;
    settings.parallel = static_cast<std::size_t>(options.parallel);
    for (;;) {
        std::vector<std::uint64_t> retry;
        sweepStatus(
            round.size(),
            [&](std::uint64_t k) {
                // k counts within the round, and round[k] is the printer. With printers 2 and 5
                // left to retry, k = 1 means printer 5.
                Slot &s = slots[round[k]];
                if (!s.result.started)
                    s.firstStart = Clock::now();
                s.result.started = true;
                ++s.result.attempts;
                return targets[round[k]];
            },
            settings,
            [&](std::uint64_t k, const SweepOutcome &o) {
                const std::size_t index = round[k];
                FleetResult &r = slots[index].result;
                if (!o.connected) {
                    r.exitCode = kExitPortFailed;
                    // Drops the status of an earlier round, which would otherwise be reported
                    // beside a failed connection.
                    r.status.reset();
                    r.words = {connectFailureWords(dottedAddress(targets[index].address), targets[index].port,
                                                   o.connectError)};
                } else {
                    const PrinterStatus st = decodeStatus(o.status);
                    r.exitCode = statusExitCode(st);
                    r.status = o.status;
                    r.words = statusWords(st);
                }
                // The printer's index is stored, not k, because k loses its meaning when the round
                // ends.
                if (retriable(r.exitCode) && r.attempts <= options.retries && !g_cancel)
                    retry.push_back(index);
                else
                    finish(index);
            },
            [] { return g_cancel != 0; });
        if (g_cancel || retry.empty())
            break;
        round = std::move(retry);
        // The retry pause, cut short by Ctrl-C.
        for (const auto until = Clock::now() + std::chrono::milliseconds(options.retryPauseMs);
             Clock::now() < until && !g_cancel;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Whatever Ctrl-C left unfinished is reported cancelled.
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (!over[i]) {
            // Includes printers set aside for a retry: their last failure is replaced by the
            // cancelled code, and any status from that attempt is cleared.
            FleetResult &r = slots[i].result;
            r.exitCode = kExitCancelled;
            r.status.reset();
            r.words = {r.started ? "cancelled" : "cancelled before it started"};
            finish(i);
        }
    std::vector<FleetResult> results;
    results.reserve(slots.size());
    for (Slot &s : slots)
        results.push_back(std::move(s.result));
    return results;
}

} // namespace qzcli
