/*
 * Feeds bytes from a TCP connection, a pseudo-terminal and a FIFO into one Interpreter, and routes
 * what comes back out: pages to files, store and observer, answers to the descriptor the last
 * bytes came from. start() must succeed before run(), which is a single-threaded poll loop: it
 * reads the ready descriptors, drops closed control connections, runs posted tasks and then checks
 * the timers. Printer, page and connection state belongs to that thread and has no lock. Other
 * threads reach it through post() and stop(), which write to a wake pipe so that poll returns.
 */
#include "live.h"

#include "nv_store.h"
#include "page_store.h"
#include "png_out.h"
#include "render.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vp {

namespace {

using Clock = std::chrono::steady_clock;

// Control connections held at once; one more is told so and closed.
constexpr std::size_t kMaxControlClients = 16;

// Resets the descriptor to -1, which the rest of the class reads as "not open", so a second call
// on the same member does nothing.
void closeFd(int &fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Returns a listening descriptor that the caller owns, or -1 with `error` set; `boundPort` is
// written only on success.
int listenOn(const std::string &endpoint, int &boundPort, std::string &error) {
    std::string addr;
    int port = 0;
    if (!parseEndpoint(endpoint, addr, port)) {
        error = "not an address and port: " + endpoint + " (want ADDR:PORT, e.g. 127.0.0.1:9100)";
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        error = "cannot listen on " + endpoint + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // Port 0 lets the kernel choose a free port, so the real number is read back from the socket
    // instead of being taken from the endpoint text.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    boundPort = ntohs(sa.sin_port);
    return fd;
}

// Writes what the peer takes without waiting for it: a host that reads nothing must not stop
// the printer, so what finds a full pty queue or socket buffer is left out. True when all went.
bool writeAll(int fd, const std::uint8_t *data, std::size_t size) {
    while (size) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd, data, size); // the pty, opened non-blocking
        if (n < 0 && errno == EINTR)
            continue;
        // A full queue ends up here as EAGAIN. Bytes sent in earlier rounds are already gone, so
        // false can also mean that part of the data went out.
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Paper end outranks near-end when both are set. A printer with only the near-end flag gives
// "paper=near-end cover=closed drawer=closed online asb=off".
std::string statusLine(const PrinterStatus &s, bool asb) {
    std::string out = std::string("paper=") + (s.paperEnd ? "end" : s.paperNearEnd ? "near-end" : "ok");
    out += std::string(" cover=") + (s.coverOpen ? "open" : "closed");
    out += std::string(" drawer=") + (s.drawerOpen ? "open" : "closed");
    out += s.offline ? " offline" : " online";
    out += std::string(" asb=") + (asb ? "on" : "off");
    return out;
}

} // namespace

bool parseEndpoint(const std::string &text, std::string &addr, int &port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    addr = text.substr(0, colon);
    const std::string p = text.substr(colon + 1);
    in_addr a{};
    // At most five digits keeps std::stoi below within the range of int. 99999 still passes here
    // and is turned down by the final comparison with 65535.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos ||
        ::inet_pton(AF_INET, addr.c_str(), &a) != 1)
        return false;
    port = std::stoi(p);
    return port <= 65535;
}

LivePrinter::LivePrinter(LiveOptions options) : m_opt(std::move(options)) {}

// Closes whatever start() managed to open, which is also how the descriptors of a start() that
// failed half way are released.
LivePrinter::~LivePrinter() {
    for (int *fd : {&m_listen, &m_client, &m_ptyMaster, &m_ptySlave, &m_fifo, &m_fifoKeep, &m_controlListen,
                    &m_wake[0], &m_wake[1]})
        closeFd(*fd);
    for (int &fd : m_controlClients)
        closeFd(fd);
}

// The target of the EventSink made in start(): one line goes to the log, the store and the
// observer, in that order. The flush after it keeps the log current for a reader while the printer
// runs.
void LivePrinter::event(const std::string &line) {
    if (m_log.is_open())
        m_log << line << '\n' << std::flush;
    if (m_store)
        m_store->addEvent(line);
    if (onEvent)
        onEvent(line);
}

// Called by the interpreter through PrinterOutputs while it is still inside feed(), flushPage() or
// finish(). The number is taken first, so the file, the stored page and the observer agree on it.
void LivePrinter::page(const Dots &dots, const std::string &cut) {
    ++m_pages;
    std::vector<std::uint8_t> png;
    // Encoding is skipped when neither a folder nor a store wants the PNG; onPage gets the raw
    // dots.
    if (!m_opt.outDir.empty() || m_store)
        png = encodePng(dots);
    if (!m_opt.outDir.empty()) {
        // A failed write is reported as an event only: the page still reaches the store and the
        // observer, and its number stays used.
        std::string err;
        if (!writePage(png, m_printer->pageText(), m_opt.outDir, m_pages, err))
            m_events->emit("error", {{"message", err}});
    }
    if (m_store) {
        StoredPage p;
        p.number = m_pages;
        p.cut = cut;
        p.width = dots.width;
        p.height = dots.height;
        p.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        // The PNG is moved, not copied, so this has to come after writePage(), which needs the
        // same bytes.
        p.png = std::move(png);
        p.text = m_printer->pageText();
        m_store->addPage(std::move(p));
    }
    if (onPage)
        onPage(dots, m_pages);
}

bool LivePrinter::start(std::string &error) {
    // Comes first because the steps below report through m_events, and the interpreter is built
    // with it.
    m_events = std::make_unique<EventSink>([this](const std::string &line) { event(line); });
    if (!m_opt.outDir.empty()) {
        std::error_code ec;
        // The error code is not examined here: a folder that could not be made shows up below,
        // when events.jsonl fails to open.
        std::filesystem::create_directories(m_opt.outDir, ec);
        // Pages in the folder are removed and the log is truncated, since page numbers start again
        // at 1 with a new LivePrinter.
        removePages(m_opt.outDir);
        m_log.open(std::filesystem::path(m_opt.outDir) / "events.jsonl", std::ios::trunc);
        if (!m_log) {
            error = "cannot write " + m_opt.outDir + "/events.jsonl";
            return false;
        }
    }
    if (!m_glyphs.ok())
        m_events->emit("error", {{"message", m_glyphs.error()}});
    // The default is stored back into the options because the nvDefined callback reads
    // m_opt.stateDir later, whenever images are defined.
    if (m_opt.stateDir.empty())
        m_opt.stateDir = defaultStateDir();

    PrinterOutputs out;
    out.page = [this](const Dots &d, const std::string &cut) { page(d, cut); };
    out.reply = [this](const std::uint8_t *d, std::size_t n) { sendReply(d, n); };
    out.nvDefined = [this](const std::vector<NvImage> &images) {
        std::string err;
        if (!saveNvImages(m_opt.stateDir, images, err))
            m_events->emit("error", {{"message", err}});
    };
    m_printer = std::make_unique<Interpreter>(m_opt.printer, m_glyphs, *m_events, out);
    std::vector<NvImage> images;
    std::string err;
    if (removeStaleNvFile(m_opt.stateDir))
        m_events->emit("nv_stale_removed", {{"state_dir", m_opt.stateDir}});
    if (!loadNvImages(m_opt.stateDir, images, err)) {
        // Damaged: said loudly and kept aside, so that the next definition does not bury it.
        std::string keepError;
        const std::string kept = keepDamagedNvFile(m_opt.stateDir, keepError);
        const std::string message = err + "; starting without NV bit images" +
                                    (kept.empty() ? "; " + keepError : "; the file is kept as " + kept);
        m_events->emit("nv_damaged", {{"message", message}, {"kept", kept}});
        std::fprintf(stderr, "qz-virtual-printer: %s\n", message.c_str());
    }
    // The count has to be read before the next line moves the vector away.
    m_events->emit("nv_loaded", {{"count", (long long)images.size()}, {"state_dir", m_opt.stateDir}});
    m_printer->setNvImages(std::move(images));
    m_printer->setStatus(m_opt.status);
    // Gives the store the starting status before a host has sent anything.
    syncState();

    // Non-blocking at both ends: stop() and post() must not hang on a full pipe, and a full pipe
    // already holds enough to wake the loop.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (!m_opt.listen.empty() && (m_listen = listenOn(m_opt.listen, m_tcpPort, error)) < 0)
        return false;
    if (!m_opt.control.empty() && (m_controlListen = listenOn(m_opt.control, m_controlPort, error)) < 0)
        return false;
    if (m_opt.pty) {
        // O_NOCTTY keeps the pty from becoming this process's controlling terminal. grantpt() and
        // unlockpt() must succeed before the terminal side can be opened.
        m_ptyMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_ptyMaster < 0 || ::grantpt(m_ptyMaster) != 0 || ::unlockpt(m_ptyMaster) != 0) {
            error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
            return false;
        }
        ::fcntl(m_ptyMaster, F_SETFL, ::fcntl(m_ptyMaster, F_GETFL) | O_NONBLOCK);
        // ptsname() returns a static buffer that a later call may overwrite, so the path is copied
        // into a member.
        m_ptyPath = ::ptsname(m_ptyMaster);
        // Holding the terminal side open keeps the pty alive between the host's opens; raw, so
        // every byte passes as sent.
        m_ptySlave = ::open(m_ptyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (m_ptySlave >= 0 && ::tcgetattr(m_ptySlave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(m_ptySlave, TCSANOW, &t);
        }
        m_events->emit("pty", {{"path", m_ptyPath}});
    }
    if (!m_opt.fifo.empty()) {
        struct stat st {};
        // lstat() does not follow symbolic links, so a link that points to a FIFO is turned down
        // as well. An existing FIFO is reused as it is.
        if (::lstat(m_opt.fifo.c_str(), &st) == 0) {
            if (!S_ISFIFO(st.st_mode)) {
                error = m_opt.fifo + " exists and is not a FIFO";
                return false;
            }
        } else if (::mkfifo(m_opt.fifo.c_str(), 0600) != 0) {
            error = "cannot create the FIFO " + m_opt.fifo + ": " + std::strerror(errno);
            return false;
        }
        // The reading end must be opened first: a non-blocking open for writing fails with ENXIO
        // while a FIFO has no reader.
        m_fifo = ::open(m_opt.fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A writer of our own: the FIFO never reads as ended between the host's jobs.
        m_fifoKeep = ::open(m_opt.fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fifo < 0 || m_fifoKeep < 0) {
            error = "cannot open the FIFO " + m_opt.fifo + ": " + std::strerror(errno);
            return false;
        }
        m_events->emit("fifo", {{"path", m_opt.fifo}});
    }
    if (m_listen >= 0)
        m_events->emit("listening", {{"address", m_opt.listen}, {"port", (long long)m_tcpPort}});
    return true;
}

void LivePrinter::stop() {
    // Set before the byte is written, so that the loop, once woken, finds the flag. It is not
    // cleared again: a later run() skips its loop.
    m_stop = true;
    if (m_wake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
    }
}

// Called from within feed(), so m_replyFd must already name the source of the bytes being
// interpreted. A FIFO runs one way only, so answers to it are dropped and reported.
void LivePrinter::sendReply(const std::uint8_t *data, std::size_t size) {
    if (m_replyFd < 0 || m_replyFd == m_fifo) {
        m_events->emit("reply_dropped", {{"reason", std::string("no way back to the host")}});
        return;
    }
    if (m_opt.silent) {
        m_events->emit("reply_dropped", {{"reason", std::string("the printer is silent")}});
        return;
    }
    // While earlier answers wait, new ones join the queue even if the delay is now 0. With one
    // held for 500 ms and the delay then switched off, the next answer is due at once but still
    // leaves second.
    if (m_opt.replyDelayMs > 0 || !m_heldReplies.empty()) {
        m_heldReplies.push_back({m_replyFd, Clock::now() + std::chrono::milliseconds(m_opt.replyDelayMs),
                                 std::vector<std::uint8_t>(data, data + size)});
        return;
    }
    writeReply(m_replyFd, data, size);
}

void LivePrinter::writeReply(int fd, const std::uint8_t *data, std::size_t size) {
    if (!writeAll(fd, data, size))
        m_events->emit("reply_dropped",
                       {{"reason", std::string("the host reads nothing: its queue is full")}});
}

// Sends the held answers that are due, oldest first, so a slow printer still answers in the
// order it was asked.
void LivePrinter::releaseDueReplies() {
    const auto now = Clock::now();
    // n counts the leading entries that are due; the loop stops at the first that is not, even if
    // a later one is due already.
    std::size_t n = 0;
    for (; n < m_heldReplies.size() && m_heldReplies[n].due <= now; ++n)
        writeReply(m_heldReplies[n].fd, m_heldReplies[n].bytes.data(), m_heldReplies[n].bytes.size());
    m_heldReplies.erase(m_heldReplies.begin(), m_heldReplies.begin() + std::ptrdiff_t(n));
}

// Automatic status back exempts a connection from the idle rule only when that connection
// switched it on: a client that comes after it and sends nothing is idle like any other.
bool LivePrinter::clientExempt() const {
    return m_clientSetStatusBack && m_printer->statusBackOn();
}

// Whether a connection waits in the listen queue while the current one is served.
bool LivePrinter::someoneWaits() const {
    if (m_listen < 0)
        return false;
    // A zero timeout makes this a plain check: it neither blocks nor accepts the connection.
    pollfd p{m_listen, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Picks the nearest deadline, capped at one second. With an idle limit 240 ms away and a held
// answer due in 80 ms, poll waits 80 ms. Deadlines already past count as 0, because a negative
// timeout would make poll wait without limit.
int LivePrinter::pollTimeoutMs() const {
    long long ms = 1000;
    const auto now = Clock::now();
    auto until = [&](Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        ms = std::min(ms, std::max(0LL, (long long)left));
    };
    if (m_client >= 0 && !clientExempt())
        until(m_clientActive + std::chrono::seconds(m_opt.idleSeconds));
    // Only a deadline still ahead counts. Once it has passed, run() polls the listener as well,
    // and a timeout of 0 here would keep the loop spinning for as long as nobody else connects.
    if (m_client >= 0 && now < m_clientSince + std::chrono::seconds(m_opt.maxHoldSeconds))
        until(m_clientSince + std::chrono::seconds(m_opt.maxHoldSeconds));
    for (const auto &active : m_controlActive)
        until(active + std::chrono::seconds(m_opt.controlIdleSeconds));
    if (m_serialPending) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              m_serialActive + std::chrono::milliseconds(m_opt.quietMs) - now)
                              .count();
        ms = std::min(ms, std::max(0LL, (long long)left));
    }
    if (!m_heldReplies.empty()) {
        // Rounded up, so that poll does not return just before the answer is due: 79.3 ms left
        // becomes 80.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(m_heldReplies.front().due - now).count();
        ms = std::min(ms, std::max(0LL, (long long)left));
    }
    return int(ms);
}

// Both client checks test m_client again, because the idle rule may have closed the connection
// just before the longest-hold rule looks at it.
void LivePrinter::timers() {
    const auto now = Clock::now();
    if (m_client >= 0 && !clientExempt() && now >= m_clientActive + std::chrono::seconds(m_opt.idleSeconds))
        closeClient("idle");
    if (m_client >= 0 && now >= m_clientSince + std::chrono::seconds(m_opt.maxHoldSeconds) && someoneWaits())
        closeClient("held the printer for the longest time while another connection waits");
    // The entry is only marked -1 here. Its expired time makes the next poll return at once, and
    // run() then removes it from the three control vectors.
    for (std::size_t i = 0; i < m_controlClients.size(); ++i)
        if (m_controlClients[i] >= 0 && now >= m_controlActive[i] + std::chrono::seconds(m_opt.controlIdleSeconds))
            closeFd(m_controlClients[i]);
    // The pty and the FIFO send no end-of-job signal, so silence for quietMs stands for one. The
    // flag is cleared first, so the page is flushed once for that silence.
    if (m_serialPending && now >= m_serialActive + std::chrono::milliseconds(m_opt.quietMs)) {
        m_serialPending = false;
        m_printer->flushPage();
    }
    releaseDueReplies();
}

void LivePrinter::acceptClient() {
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    m_client = fd;
    // Both clocks start together, but only m_clientActive moves on with later reads; m_clientSince
    // stays fixed and bounds the whole connection.
    m_clientActive = m_clientSince = Clock::now();
    m_clientSetStatusBack = false;
    m_events->emit("connected", {{"source", std::string("tcp")}});
}

// The order matters: the reply target and held answers are matched against m_client, so both go
// before closeFd() resets it. The kernel reuses descriptor numbers, and an answer left in the
// queue could otherwise reach the next connection.
void LivePrinter::closeClient(const char *why) {
    if (m_replyFd == m_client)
        m_replyFd = -1;
    std::erase_if(m_heldReplies, [this](const HeldReply &r) { return r.fd == m_client; });
    m_printer->finish(true);
    closeFd(m_client);
    m_clientSetStatusBack = false;
    m_events->emit("disconnected", {{"source", std::string("tcp")}, {"reason", std::string(why)}});
}

void LivePrinter::readClient() {
    std::uint8_t buf[65536];
    const ssize_t n = ::recv(m_client, buf, sizeof buf, 0);
    if (n <= 0) {
        closeClient(n == 0 ? "closed by the host" : "error");
        return;
    }
    // Set before feed(), since the interpreter answers from inside that call through sendReply().
    m_replyFd = m_client;
    m_events->emit("received", {{"source", std::string("tcp")}, {"bytes", (long long)n}});
    // Only a change from off to on during this read marks the connection. If an earlier client
    // left status back on and this one sends plain text, it is on before and after, the flag stays
    // false and the idle rule applies.
    const bool statusBackBefore = m_printer->statusBackOn();
    m_printer->feed(buf, std::size_t(n));
    if (!m_printer->statusBackOn())
        m_clientSetStatusBack = false;
    else if (!statusBackBefore)
        m_clientSetStatusBack = true;
    // The clock restarts once the printer has taken the bytes: its own work is not silence.
    m_clientActive = Clock::now();
    syncState();
}

void LivePrinter::readSource(int fd, const char *source) {
    std::uint8_t buf[65536];
    // Nothing to read or an error leaves the descriptor open: the pty and the FIFO outlive the
    // single jobs that come through them.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0)
        return;
    m_replyFd = fd;
    m_serialActive = Clock::now();
    // The pty and the FIFO share this flag and one quiet clock, so bytes from either put off the
    // flush.
    m_serialPending = true;
    m_events->emit("received", {{"source", std::string(source)}, {"bytes", (long long)n}});
    m_printer->feed(buf, std::size_t(n));
    syncState();
}

void LivePrinter::syncState() {
    if (m_store)
        m_store->setState(m_printer->status(), m_printer->statusBackOn());
}

// The task is queued before the wake byte is written, so a loop woken by that byte finds it.
void LivePrinter::post(std::function<void()> task) {
    {
        const std::lock_guard<std::mutex> hold(m_postLock);
        m_posted.push_back(std::move(task));
    }
    if (m_wake[1] >= 0) {
        const char c = 2;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
    }
}

void LivePrinter::runPosted() {
    std::vector<std::function<void()>> tasks;
    {
        const std::lock_guard<std::mutex> hold(m_postLock);
        // Swapping the list out lets the tasks run without the lock. A task may therefore call
        // post() itself; the new task runs on the next pass.
        tasks.swap(m_posted);
    }
    for (auto &t : tasks)
        t();
}

// Changes a copy of the status and hands it back through setStatus(), so a command that is turned
// down changes nothing. It takes no lock and needs the printer made by start(); other threads go
// through post(). Words after the second are ignored.
std::string LivePrinter::control(const std::string &line) {
    std::istringstream in(line);
    std::string what, how;
    in >> what >> how;
    PrinterStatus s = m_printer->status();
    if (what == "cover" && (how == "open" || how == "closed" || how == "close"))
        s.coverOpen = how == "open";
    else if (what == "drawer" && (how == "open" || how == "closed" || how == "close"))
        s.drawerOpen = how == "open";
    else if (what == "paper" && (how == "ok" || how == "near-end" || how == "end")) {
        // Both flags are written, so one command replaces the earlier paper state: "paper ok"
        // clears near-end and end together.
        s.paperNearEnd = how == "near-end";
        s.paperEnd = how == "end";
    } else if (what == "offline" || what == "online")
        s.offline = what == "offline";
    else if (what == "silent" && (how == "on" || how == "off"))
        m_opt.silent = how == "on";
    else if (what == "reply-delay" && !how.empty() && how.size() <= 5 &&
             how.find_first_not_of("0123456789") == std::string::npos && std::stoi(how) <= kMaxReplyDelayMs)
        m_opt.replyDelayMs = std::stoi(how);
    else if (what != "status")
        return "error unknown command (cover open|closed, drawer open|closed, paper ok|near-end|end, "
               "offline, online, silent on|off, reply-delay MS, status)";
    m_printer->setStatus(s);
    syncState();
    std::string answer = "ok " + statusLine(m_printer->status(), m_printer->statusBackOn());
    if (m_opt.replyDelayMs > 0)
        answer += " reply-delay=" + std::to_string(m_opt.replyDelayMs);
    if (m_opt.silent)
        answer += " silent";
    return answer;
}

void LivePrinter::acceptControl() {
    const int c = ::accept4(m_controlListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
        return;
    std::size_t open = 0;
    // Connections closed earlier in the same pass are still in the vector as -1 and must not count
    // towards the limit.
    for (int fd : m_controlClients)
        open += fd >= 0;
    if (open >= kMaxControlClients) {
        static const char kBusy[] = "error too many control connections\n";
        writeAll(c, reinterpret_cast<const std::uint8_t *>(kBusy), sizeof kBusy - 1);
        ::close(c);
        m_events->emit("control_refused", {{"reason", std::string("too many control connections")}});
        return;
    }
    // The three vectors run in parallel: index i means the same connection in each, so entries are
    // added and erased together.
    m_controlClients.push_back(c);
    m_controlInput.emplace_back();
    m_controlActive.push_back(Clock::now());
}

// Collects bytes until a line is complete, since a read may end anywhere: "cover op" followed by
// "en\r\n" gives the command "cover open". The rest after the last newline stays in
// m_controlInput[i] for the next read.
void LivePrinter::readControl(std::size_t i) {
    char buf[512];
    const ssize_t n = ::read(m_controlClients[i], buf, sizeof buf);
    if (n <= 0) {
        // Only marks the entry as closed. Erasing it here would shift the indices that run() is
        // still walking.
        closeFd(m_controlClients[i]);
        return;
    }
    m_controlActive[i] = Clock::now();
    std::string &in = m_controlInput[i];
    in.append(buf, std::size_t(n));
    if (in.size() > 4096) { // no line end in sight: not a control client
        closeFd(m_controlClients[i]);
        return;
    }
    for (auto nl = in.find('\n'); nl != std::string::npos; nl = in.find('\n')) {
        std::string line = in.substr(0, nl);
        in.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string answer = control(line) + "\n";
        writeAll(m_controlClients[i], reinterpret_cast<const std::uint8_t *>(answer.data()), answer.size());
    }
}

void LivePrinter::run() {
    while (!m_stop) {
        // Rebuilt on each pass, because connections come and go. revents starts at 0, so after a
        // poll interrupted by a signal no descriptor is handled and only the tasks and timers run.
        std::vector<pollfd> fds;
        auto add = [&](int fd) {
            if (fd >= 0)
                fds.push_back({fd, POLLIN, 0});
        };
        add(m_wake[0]);
        add(m_client >= 0 ? m_client : m_listen); // one connection at a time; others wait
        // A connection past its longest hold: a newcomer in the queue wakes the loop, which
        // then closes the held connection (timers) and takes the newcomer.
        if (m_client >= 0 && Clock::now() >= m_clientSince + std::chrono::seconds(m_opt.maxHoldSeconds))
            add(m_listen);
        add(m_ptyMaster);
        add(m_fifo);
        add(m_controlListen);
        for (int fd : m_controlClients)
            add(fd);
        const int ready = ::poll(fds.data(), fds.size(), pollTimeoutMs());
        if (ready < 0 && errno != EINTR)
            break;
        for (const pollfd &p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR)) || m_stop)
                continue;
            if (p.fd == m_wake[0]) {
                // The bytes only wake the loop and their values are not looked at. If more than 16
                // are waiting, the next poll returns at once.
                char c[16];
                [[maybe_unused]] const ssize_t n = ::read(m_wake[0], c, sizeof c);
            } else if (p.fd == m_listen && m_client < 0) {
                // The client stands before the listener in the list, so when a connection past its
                // longest hold ends in this pass, the newcomer is taken in the same pass. While
                // the client is still held, a ready listener is left to timers().
                acceptClient();
            } else if (p.fd == m_client) {
                readClient();
            } else if (p.fd == m_ptyMaster) {
                readSource(m_ptyMaster, "pty");
            } else if (p.fd == m_fifo) {
                readSource(m_fifo, "fifo");
            } else if (p.fd == m_controlListen) {
                acceptControl();
            } else {
                for (std::size_t i = 0; i < m_controlClients.size(); ++i)
                    if (m_controlClients[i] == p.fd)
                        readControl(i);
            }
        }
        // Goes backwards, so erasing an entry does not move those still to be checked.
        for (std::size_t i = m_controlClients.size(); i-- > 0;)
            if (m_controlClients[i] < 0) {
                m_controlClients.erase(m_controlClients.begin() + std::ptrdiff_t(i));
                m_controlInput.erase(m_controlInput.begin() + std::ptrdiff_t(i));
                m_controlActive.erase(m_controlActive.begin() + std::ptrdiff_t(i));
            }
        runPosted();
        timers();
    }
    {
        const std::lock_guard<std::mutex> hold(m_postLock);
        m_posted.clear();
    }
    // Ends the job of a connected host and reports the disconnect before "stopped" is emitted. The
    // listeners, pty, FIFO and control connections stay open until the destructor.
    if (m_client >= 0)
        closeClient("the printer stops");
    m_printer->finish();
    m_events->emit("stopped");
}

} // namespace vp
