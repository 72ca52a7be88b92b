/*
 * Asks many printers for their status in one thread, with non-blocking sockets and a single poll
 * loop. Each target gets a Probe that first waits for its connection, then goes through kQuestions
 * one at a time: ask sends, the loop collects bytes, answerComplete or the deadline ends the wait,
 * and takeAnswer files the result. A finished probe is reported through done at once but removed
 * from the list at the end of the round. Callbacks run inside the loop, so a slow one holds up
 * every connection.
 */
#include "status_sweep.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace qzcli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kModelNameMax = 80;

// The questions asked once a connection is made, in order. The first decides whether a printer
// is there; a later one left unanswered leaves its field empty.
struct Question {
    const char *bytes;
    std::size_t size;
    bool text; // the answer runs to a NUL (GS I 67: "_" name NUL); else one byte
};
// The order is tied to takeAnswer: its field table uses the same positions, and positions 0 to 3
// are taken as DLE EOT answers. A question added or moved here needs the same change there.
constexpr Question kQuestions[] = {
    {"\x10\x04\x01", 3, false}, {"\x10\x04\x02", 3, false}, {"\x10\x04\x03", 3, false},
    {"\x10\x04\x04", 3, false}, {"\x1dI\x01", 3, false},    {"\x1dI\x43", 3, true},
};
constexpr std::size_t kQuestionCount = sizeof kQuestions / sizeof kQuestions[0];

// A DLE EOT answer: bits 1 and 4 set, bits 0 and 7 clear.
bool statusByte(std::uint8_t b) {
    // The mask 0x93 picks bits 0, 1, 4 and 7. 0x16 & 0x93 is 0x12, so it passes; the letter 'A'
    // (0x41) gives 0x01 and fails.
    return (b & 0x93) == 0x12;
}

struct Probe {
    std::uint64_t index = 0;
    // Set to -1 once the probe is finished, which marks it for removal.
    int fd = -1;
    bool connected = false;
    std::size_t question = 0;
    std::string answer;
    // The deadline first limits the connection, then is set anew by ask for each question.
    Clock::time_point started, deadline;
    SweepOutcome outcome;
};

bool ask(Probe &p, const SweepSettings &s) {
    const Question &q = kQuestions[p.question];
    p.answer.clear();
    p.deadline = Clock::now() + std::chrono::milliseconds(s.answerMs);
    // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE that
    // would end the process. A partial send counts as failure too.
    return ::send(p.fd, q.bytes, q.size, MSG_NOSIGNAL) == static_cast<ssize_t>(q.size);
}

// Files the answer to the current question; false when the first question went unanswered (or,
// with statusBytesOnly, was answered by something that is no printer).
bool takeAnswer(Probe &p, const SweepSettings &s) {
    const Question &q = kQuestions[p.question];
    StatusBytes &b = p.outcome.status;
    if (q.text) {
        b.modelName = modelNameFromReply(p.answer);
        return true;
    }
    if (p.answer.empty())
        return p.question != 0;
    const auto byte = static_cast<std::uint8_t>(p.answer[0]);
    if (s.statusBytesOnly && p.question <= 3 && !statusByte(byte))
        return p.question != 0;
    // Five fields are enough for six questions, as the text question has returned above.
    std::optional<std::uint8_t> *fields[] = {&b.printer, &b.offline, &b.error, &b.paper, &b.modelId};
    *fields[p.question] = byte;
    if (p.question == 0)
        p.outcome.answered = true;
    return true;
}

bool answerComplete(const Probe &p) {
    const Question &q = kQuestions[p.question];
    if (!q.text)
        return !p.answer.empty();
    // The size limit ends the wait for a peer that keeps sending without a NUL.
    return p.answer.find('\0') != std::string::npos || p.answer.size() >= kModelNameMax;
}

} // namespace

std::string dottedAddress(std::uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

void raiseFileLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

std::size_t socketsAllowed(std::size_t wanted) {
    rlimit r{};
    const std::size_t limit = ::getrlimit(RLIMIT_NOFILE, &r) == 0 ? static_cast<std::size_t>(r.rlim_cur) : 1024;
    // Keeps 32 descriptors back for the rest of the process: a limit of 1024 allows up to 992
    // sockets, while 64 or less allows one.
    return std::max<std::size_t>(1, std::min(wanted, limit > 64 ? limit - 32 : 1));
}

std::uint64_t sweepStatus(std::uint64_t count, const std::function<SweepTarget(std::uint64_t)> &target,
                          const SweepSettings &s,
                          const std::function<void(std::uint64_t, const SweepOutcome &)> &done,
                          const std::function<bool()> &stop) {
    // Must come before socketsAllowed, which reads the soft limit raised here.
    raiseFileLimit();
    const std::size_t parallel = socketsAllowed(s.parallel);
    std::vector<Probe> active;
    std::uint64_t next = 0, finished = 0;

    // Reports the outcome exactly once, but leaves the probe in the list: erasing it here would
    // shift the entries the loop is still walking.
    auto close = [&](Probe &p) {
        ::close(p.fd);
        p.fd = -1;
        p.outcome.seconds = std::chrono::duration<double>(Clock::now() - p.started).count();
        ++finished;
        done(p.index, p.outcome);
    };
    auto refused = [&](Probe &p, int err) {
        p.outcome.connectError = err;
        close(p);
    };
    // The current question is answered (or its time ran out): file it, ask the next or finish.
    auto advance = [&](Probe &p) {
        // The order of the tests matters: the answer is filed before the index moves on, and ask
        // runs only while a question is left.
        if (!takeAnswer(p, s) || !p.outcome.answered || ++p.question == kQuestionCount || !ask(p, s))
            close(p);
    };
    auto start = [&](std::uint64_t index) {
        const SweepTarget t = target(index);
        Probe p;
        p.index = index;
        p.started = Clock::now();
        p.deadline = p.started + std::chrono::milliseconds(s.connectMs);
        // Non-blocking, so connect returns at once, usually with EINPROGRESS, and one slow host
        // does not delay the others.
        p.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (p.fd < 0)
            return refused(p, errno);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(t.port));
        sa.sin_addr.s_addr = htonl(t.address);
        // errno is read as the argument, before the close inside refused can change it. Such a
        // probe never enters the list and takes up no slot.
        if (::connect(p.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 && errno != EINPROGRESS)
            return refused(p, errno); // refused or unreachable: nobody there
        active.push_back(std::move(p));
    };

    while (next < count || !active.empty()) {
        if (stop && stop()) {
            // Closes the sockets directly and not through the lambda, so done is not called and
            // the count does not grow.
            for (Probe &p : active)
                ::close(p.fd);
            break;
        }
        while (active.size() < parallel && next < count)
            start(next++);
        std::vector<pollfd> fds;
        // At most 200 ms pass in one wait, so stop() is asked regularly even when no socket stirs.
        int timeout = 200;
        for (const Probe &p : active) {
            fds.push_back({p.fd, static_cast<short>(p.connected ? POLLIN : POLLOUT), 0});
            // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and a busy
            // loop until the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(p.deadline - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, timeout));
        }
        // Happens when every target just started failed at once; the loop then starts more or
        // ends.
        if (fds.empty())
            continue;
        // An interrupted wait goes on with the round: revents are still 0, so only deadlines are
        // acted on.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < active.size(); ++i) {
            Probe &p = active[i];
            // fds[i] belongs to active[i] because the list is not changed between building fds and
            // the end of this pass.
            const short ev = fds[i].revents;
            if (!p.connected) {
                // A writable socket means that the attempt is over, not that it succeeded;
                // SO_ERROR tells which.
                if (ev & (POLLOUT | POLLERR | POLLHUP)) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    if (err != 0) {
                        refused(p, err);
                        continue;
                    }
                    p.connected = p.outcome.connected = true;
                    if (!ask(p, s))
                        close(p);
                } else if (now >= p.deadline) {
                    refused(p, ETIMEDOUT);
                }
                // A probe connected just now waits for the next round, as its events here were
                // about writing.
                continue;
            }
            if (ev & (POLLIN | POLLERR | POLLHUP)) {
                char buf[128];
                const ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
                if (n <= 0) { // the printer hung up: what was learnt so far stands
                    // Files a model name cut short by the hang-up; an empty answer leaves its
                    // field unset.
                    takeAnswer(p, s);
                    close(p);
                    continue;
                }
                p.answer.append(buf, static_cast<std::size_t>(n));
                if (answerComplete(p))
                    advance(p);
            } else if (now >= p.deadline) {
                // Time is up: a later question is filed as it stands and the next one asked, while
                // a silent first question ends the probe.
                advance(p);
            }
        }
        std::erase_if(active, [](const Probe &p) { return p.fd < 0; });
    }
    return finished;
}

} // namespace qzcli
