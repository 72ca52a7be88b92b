#include "platform.h"
#include "posix_file_view.h"

#include "qzcommon/baud_rates.h"
#include "qzcommon/port_names.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <unordered_map>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace qz::posix {
namespace {

using Clock = std::chrono::steady_clock;

std::string envOr(const std::string &var, const std::string &fallback) {
    const char *v = std::getenv(var.c_str());
    return v && *v ? std::string(v) : fallback;
}

// Milliseconds left until deadline, never negative.
int msUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

// poll() for one descriptor, restarted after signals; returns the revents or 0 on timeout,
// -1 on error.
int waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, msUntil(deadline));
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// Switches a descriptor to non-blocking for the duration of one operation and back, so a
// caller's descriptor keeps its own mode.
class NonBlocking {
public:
    explicit NonBlocking(int fd) : m_fd(fd), m_flags(::fcntl(fd, F_GETFL)) {
        if (m_flags >= 0 && !(m_flags & O_NONBLOCK))
            ::fcntl(fd, F_SETFL, m_flags | O_NONBLOCK);
    }
    ~NonBlocking() {
        if (m_flags >= 0 && !(m_flags & O_NONBLOCK))
            ::fcntl(m_fd, F_SETFL, m_flags);
    }
    NonBlocking(const NonBlocking &) = delete;
    NonBlocking &operator=(const NonBlocking &) = delete;

private:
    int m_fd;
    int m_flags;
};

bool speedCode(std::uint32_t baud, speed_t &code) {
    code = common::baud::codeOf(baud);
    return code != B0;
}

std::uint32_t speedValue(speed_t code) {
    return common::baud::rateOf(code);
}

std::string readTrimmed(const std::string &path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool isSocket(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A plain file or a FIFO never answers: what a read there gives is the job's own bytes (or
// another writer's), never the printer's reply.
bool givesNoReplies(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
}

// write(2) on a pipe whose reader has gone raises SIGPIPE, which would end the caller's
// process: the signal is held for this thread during the write, and one it raised is taken
// back before the old mask returns. The write then fails with EPIPE.
ssize_t writeWithoutSigpipe(int fd, const void *data, std::size_t size) {
    sigset_t pipeOnly, old;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    const bool wasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    const ssize_t n = ::write(fd, data, size);
    const int e = errno;
    if (n < 0 && e == EPIPE && !wasPending) {
        const timespec none{0, 0};
        while (::sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = e;
    return n;
}

std::string baseName(const std::string &path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The processors this process may run on.
long processorsAvailable() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return ::sysconf(_SC_NPROCESSORS_ONLN);
}

struct PairCall {
    void (*task)(void *);
    void *argument;
};

void *runPairCall(void *call) {
    const PairCall &c = *static_cast<const PairCall *>(call);
    c.task(c.argument);
    return nullptr;
}

class PosixPlatform final : public Platform {
public:
    long nowSeconds() override { return static_cast<long>(std::time(nullptr)); }

    void sleepMs(std::uint32_t ms) override {
        timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }

    std::string logPath() override { return envOr("QZ4100_LOG", "/qzdll.log"); }

    void messageBox(const char *title, const char *text) override {
        std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
        std::fflush(stderr);
    }

    std::uint32_t lastError() override { return m_lastError; }
    void clearLastError() override {
        m_lastError = 0;
        m_socketError = 0;
    }

    std::string devicePath(const std::string &portName) override { return common::devicePathFor(portName); }

    Handle openDevice(const std::string &path, bool exclusive) override {
        // A FIFO opened for reading too is its own reader: a job would go into the pipe and
        // vanish at close with nobody there. Opened for writing alone, a FIFO without a reader
        // refuses the open (ENXIO) and the job fails instead. Told apart before the open, so
        // that the printer reading the FIFO never sees a writer come and go (an end of input).
        struct stat st {};
        const bool fifo = ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
        int fd = ::open(path.c_str(), (fifo ? O_WRONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && !fifo && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
            ::close(fd); // made a FIFO between the look and the open
            fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd < 0) {
            fail();
            return kInvalidHandle;
        }
        HandleState state;
        if (exclusive && ::isatty(fd)) {
            // Someone else holding the line exclusively keeps us out, root or not.
            int held = 0;
            if (::ioctl(fd, TIOCGEXCL, &held) == 0 && held) {
                ::close(fd);
                m_lastError = EBUSY;
                return kInvalidHandle;
            }
            state.exclusive = ::ioctl(fd, TIOCEXCL) == 0;
        }
        m_handles[fd] = state;
        return fd;
    }

    void closeDevice(Handle h) override {
        int fd = static_cast<int>(h);
        auto it = m_handles.find(fd);
        if (it != m_handles.end()) {
            if (it->second.exclusive)
                ::ioctl(fd, TIOCNXCL);
            m_handles.erase(it);
        }
        ::close(fd);
    }

    bool isSerialLine(Handle h) override { return ::isatty(static_cast<int>(h)) == 1; }

    bool getTimeouts(Handle h, CommTimeouts &out) override {
        if (!valid(h))
            return false;
        out = timeoutsOf(h);
        return true;
    }

    bool setTimeouts(Handle h, const CommTimeouts &in) override {
        if (!valid(h))
            return false;
        auto it = m_handles.find(static_cast<int>(h));
        if (it == m_handles.end())
            it = m_handles.emplace(static_cast<int>(h), HandleState{}).first;
        it->second.timeouts = in;
        return true;
    }

    // Input only: output still queued from the job before belongs to the printer.
    bool purge(Handle h) override { return ok(::tcflush(static_cast<int>(h), TCIFLUSH) == 0); }

    // tcdrain alone could wait for ever on a stopped line, so the output queue is watched
    // (TIOCOUTQ) under the time limits first; tcdrain then only waits for the driver's own
    // transmitter, which the drivers bound themselves.
    bool drainOutput(Handle h, std::uint32_t idleMs, std::uint32_t totalMs) override {
        const int fd = static_cast<int>(h);
        if (::isatty(fd) != 1)
            return true;
        const auto start = Clock::now();
        const auto end = start + std::chrono::milliseconds(totalMs);
        auto idleEnd = start + std::chrono::milliseconds(idleMs);
        int least = -1;
        for (;;) {
            int queued = 0;
            if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
                break; // empty, or a terminal that cannot tell: tcdrain below
            const auto now = Clock::now();
            if (least < 0 || queued < least) {
                least = queued;
                idleEnd = now + std::chrono::milliseconds(idleMs);
            }
            const auto deadline = std::min(end, idleEnd);
            if (now >= deadline) {
                ::tcflush(fd, TCOFLUSH); // closing would otherwise wait on it
                m_lastError = ETIMEDOUT;
                return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            sleepMs(static_cast<std::uint32_t>(std::clamp<long long>(left, 1, 5)));
        }
        while (::tcdrain(fd) != 0) {
            if (errno != EINTR)
                return true; // nothing the line can still send (a hung-up line)
        }
        return true;
    }

    bool getLineSettings(Handle h, LineSettings &out) override {
        termios t{};
        if (!ok(::tcgetattr(static_cast<int>(h), &t) == 0))
            return false;
        out = LineSettings{};
        out.baud = speedValue(::cfgetospeed(&t));
        switch (t.c_cflag & CSIZE) {
        case CS5:
            out.dataBits = 5;
            break;
        case CS6:
            out.dataBits = 6;
            break;
        case CS7:
            out.dataBits = 7;
            break;
        default:
            out.dataBits = 8;
            break;
        }
        out.parity = !(t.c_cflag & PARENB) ? Parity::None : (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
        out.stopBits = (t.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
        out.ctsOutputFlow = (t.c_cflag & CRTSCTS) != 0;
        out.rtsControl = out.ctsOutputFlow ? LineControl::Handshake : LineControl::Enable;
        out.xonXoffOutput = (t.c_iflag & IXON) != 0;
        out.xonXoffInput = (t.c_iflag & IXOFF) != 0;
        return true;
    }

    // termios has no DSR flow control and no DTR handshake: DSR is checked once at open
    // time instead, and DTR stays raised while the line is open.
    bool setLineSettings(Handle h, const LineSettings &in) override {
        int fd = static_cast<int>(h);
        termios t{};
        if (!ok(::tcgetattr(fd, &t) == 0))
            return false;
        speed_t speed;
        if (!speedCode(in.baud, speed)) {
            m_lastError = EINVAL;
            return false;
        }
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag |= kSizes[std::clamp<int>(in.dataBits, 5, 8) - 5] | CREAD | CLOCAL;
        if (in.parity == Parity::Odd)
            t.c_cflag |= PARENB | PARODD;
        else if (in.parity == Parity::Even)
            t.c_cflag |= PARENB;
        if (in.stopBits != StopBits::One)
            t.c_cflag |= CSTOPB;
        if (in.ctsOutputFlow || in.rtsControl == LineControl::Handshake)
            t.c_cflag |= CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        if (in.xonXoffOutput)
            t.c_iflag |= IXON;
        if (in.xonXoffInput)
            t.c_iflag |= IXOFF;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        return ok(::tcsetattr(fd, TCSANOW, &t) == 0);
    }

    bool modemStatus(Handle h, std::uint32_t &bits) override {
        int lines = 0;
        if (!ok(::ioctl(static_cast<int>(h), TIOCMGET, &lines) == 0))
            return false;
        bits = ((lines & TIOCM_CTS) ? kModemCtsOn : 0) | ((lines & TIOCM_DSR) ? kModemDsrOn : 0) |
               ((lines & TIOCM_RNG) ? kModemRingOn : 0) | ((lines & TIOCM_CAR) ? kModemDcdOn : 0);
        return true;
    }

    bool write(Handle h, const std::uint8_t *data, std::uint32_t size, std::uint32_t &written) override {
        int fd = static_cast<int>(h);
        written = 0;
        const CommTimeouts t = timeoutsOf(h);
        const auto deadline =
            Clock::now() +
            std::chrono::milliseconds(std::uint64_t(t.writeTotalMultiplier) * size + t.writeTotalConstant);
        NonBlocking nb(fd);
        const bool socket = isSocket(fd);
        while (written < size) {
            // A caller's descriptor may be a socket: never let a closed peer raise SIGPIPE.
            ssize_t n = socket ? ::send(fd, data + written, size - written, MSG_NOSIGNAL)
                               : writeWithoutSigpipe(fd, data + written, size - written);
            if (n > 0) {
                written += static_cast<std::uint32_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return fail();
            int ready = waitFor(fd, POLLOUT, deadline);
            if (ready < 0)
                return fail();
            if (ready == 0) {
                m_lastError = ETIMEDOUT;
                return false;
            }
        }
        return true;
    }

    bool read(Handle h, std::uint8_t *data, std::uint32_t size, std::uint32_t &got) override {
        int fd = static_cast<int>(h);
        got = 0;
        if (givesNoReplies(fd))
            return true; // nothing arrives, at once
        const CommTimeouts t = timeoutsOf(h);
        const auto start = Clock::now();
        const auto total = start + std::chrono::milliseconds(std::uint64_t(t.readTotalMultiplier) * size +
                                                             t.readTotalConstant);
        NonBlocking nb(fd);
        // A terminal set raw with VMIN 0 and VTIME 0 answers a read with 0 bytes when nothing
        // has arrived yet: there that is no end of file, the reply is waited for.
        const bool terminal = ::isatty(fd) == 1;
        while (got < size) {
            ssize_t n = ::read(fd, data + got, size - got);
            if (n > 0) {
                got += static_cast<std::uint32_t>(n);
                continue;
            }
            if (n == 0 && !terminal) // end of file, or a pipe without writer
                return true;
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return fail();
            auto deadline = total;
            if (got > 0 && t.readInterval > 0)
                deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(t.readInterval));
            int ready = waitFor(fd, POLLIN, deadline);
            if (ready < 0)
                return fail();
            if (ready == 0)
                return true; // out of time: what arrived is the answer
            if (!(ready & POLLIN))
                return true; // hung up (the far end of a pseudo-terminal closed): nothing more comes
        }
        return true;
    }

    bool isRegularFile(Handle h) override {
        struct stat st {};
        return ::fstat(static_cast<int>(h), &st) == 0 && S_ISREG(st.st_mode);
    }

    bool truncateFile(Handle h) override {
        const int fd = static_cast<int>(h);
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        return ok(at >= 0 && ::ftruncate(fd, at) == 0);
    }

    Handle openRegularFile(const std::string &path, std::uint64_t &size) override {
        // O_NONBLOCK: opening a FIFO swapped in for the file returns at once instead of
        // waiting for a writer; fstat then judges the object actually opened.
        int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            fail();
            return kInvalidHandle;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            m_lastError = EINVAL;
            return kInvalidHandle;
        }
        size = static_cast<std::uint64_t>(st.st_size);
        return fd;
    }

    bool readFileAt(Handle h, std::uint64_t offset, std::uint8_t *data, std::size_t size,
                    std::size_t &got) override {
        got = 0;
        while (got < size) {
            ssize_t n = ::pread(static_cast<int>(h), data + got, size - got, static_cast<off_t>(offset + got));
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0)
                return true;
            if (errno != EINTR)
                return fail();
        }
        return true;
    }

    void closeFile(Handle h) override { ::close(static_cast<int>(h)); }

    const std::uint8_t *mapFile(Handle h, std::uint64_t size) override {
        return mapFileView(static_cast<int>(h), size);
    }
    bool unmapFile(const std::uint8_t *view, std::uint64_t size) override { return unmapFileView(view, size); }

    void runPair(void (*task)(void *), void *first, void *second) override {
        if (processorsAvailable() < 2) {
            task(first);
            task(second);
            return;
        }
        PairCall call{task, second};
        // Every signal stays blocked in the thread, so that the caller's handlers run on the
        // caller's threads only; the calling thread's mask is put back at once. SIGBUS stays
        // open: a mapped picture file that shrinks raises it in the thread reading it, and a
        // blocked fault would end the process instead of reaching the handler.
        sigset_t all, old;
        ::sigfillset(&all);
        ::sigdelset(&all, SIGBUS);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        // The thread may run anywhere but on the caller's processor, where it could only take
        // the caller's time.
        pthread_attr_t attributes;
        ::pthread_attr_init(&attributes);
        cpu_set_t others;
        if (::sched_getaffinity(0, sizeof others, &others) == 0) {
            const int here = ::sched_getcpu();
            if (here >= 0)
                CPU_CLR(here, &others);
            if (CPU_COUNT(&others) > 0)
                ::pthread_attr_setaffinity_np(&attributes, sizeof others, &others);
        }
        pthread_t thread;
        const bool started = ::pthread_create(&thread, &attributes, runPairCall, &call) == 0;
        ::pthread_attr_destroy(&attributes);
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        task(first);
        if (started)
            ::pthread_join(thread, nullptr);
        else
            task(second);
    }

    bool replaceFile(const std::string &path, const std::uint8_t *data, std::size_t size) override {
        // A new name beside the target, created exclusively with the usual mode (the umask
        // applies); a name already taken is skipped.
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string temp =
                path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return fail();
            }
            std::size_t done = 0;
            while (done < size) {
                const ssize_t n = ::write(fd, data + done, size - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            const bool written = done == size && ::close(fd) == 0;
            if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
                const int error = errno;
                if (done != size)
                    ::close(fd);
                ::unlink(temp.c_str());
                m_lastError = static_cast<std::uint32_t>(error);
                return false;
            }
            return true;
        }
        m_lastError = EEXIST;
        return false;
    }

    bool usbInterfaces(std::vector<UsbInterface> &out) override {
        out.clear();
        const std::string sys = envOr("QZ4100_SYSFS_ROOT", "/sys");
        const std::string dev = envOr("QZ4100_DEV_ROOT", "/dev");
        const std::string classDir = sys + "/class/usbmisc";
        DIR *dir = ::opendir(classDir.c_str());
        if (!dir)
            return true; // no USB printer driver loaded: no interfaces present
        std::vector<std::pair<long, std::string>> names;
        while (dirent *e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name.size() > 2 && name.compare(0, 2, "lp") == 0 &&
                std::all_of(name.begin() + 2, name.end(), [](unsigned char c) { return std::isdigit(c); }))
                names.emplace_back(std::strtol(name.c_str() + 2, nullptr, 10), name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const auto &[number, name] : names) {
            const std::string device = classDir + "/" + name + "/device";
            const std::string vid = readTrimmed(device + "/../idVendor");
            const std::string pid = readTrimmed(device + "/../idProduct");
            if (vid.empty() || pid.empty())
                continue;
            char *real = ::realpath(device.c_str(), nullptr);
            std::string sysName = real ? baseName(real) : name;
            std::free(real);
            out.push_back({"usb#vid_" + vid + "&pid_" + pid + "#" + sysName, dev + "/usb/" + name});
        }
        return true;
    }

    bool socketStartup() override { return true; }
    void socketCleanup() override {}

    Socket socketCreate() override {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
        if (s < 0)
            m_socketError = errno;
        return s < 0 ? kInvalidSocket : s;
    }

    ConnectResult socketConnect(Socket s, std::uint32_t address, std::uint16_t port,
                                std::uint32_t timeoutMs) override {
        int fd = static_cast<int>(s);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(address);
        sa.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
            return ConnectResult::Connected;
        if (errno == EISCONN)
            return ConnectResult::AlreadyConnected;
        if (errno != EINPROGRESS && errno != EALREADY) {
            m_socketError = errno;
            return ConnectResult::Failed;
        }
        int ready = waitFor(fd, POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs));
        if (ready == 0) {
            m_socketError = ETIMEDOUT;
            return ConnectResult::TimedOut;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        if (err != 0) {
            m_socketError = err;
            return ConnectResult::Failed;
        }
        return ConnectResult::Connected;
    }

    int socketAtMark(Socket s, std::uint32_t &count) override {
        int mark = 0;
        if (::ioctl(static_cast<int>(s), SIOCATMARK, &mark) != 0) {
            m_socketError = errno;
            return -1;
        }
        count = static_cast<std::uint32_t>(mark);
        return 0;
    }

    int socketSend(Socket s, const std::uint8_t *data, std::uint32_t size, std::uint32_t timeoutMs) override {
        int fd = static_cast<int>(s);
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::uint32_t sent = 0;
        while (sent < size) {
            // MSG_NOSIGNAL: a peer that went away is a failed send, not a dead process.
            ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::uint32_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                m_socketError = errno;
                return -1;
            }
            int ready = waitFor(fd, POLLOUT, deadline);
            if (ready <= 0) {
                m_socketError = ready == 0 ? ETIMEDOUT : errno;
                return -1;
            }
        }
        return static_cast<int>(sent);
    }

    int socketReceive(Socket s, std::uint8_t *data, std::uint32_t size, std::uint32_t timeoutMs) override {
        int fd = static_cast<int>(s);
        if (size == 0)
            return 0;
        int ready = waitFor(fd, POLLIN, Clock::now() + std::chrono::milliseconds(timeoutMs));
        if (ready == 0)
            return 0;
        if (ready < 0) {
            m_socketError = errno;
            return -1;
        }
        ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EAGAIN)
            return 0;
        m_socketError = errno;
        return -1;
    }

    int lastSocketError() override { return m_socketError; }

    bool socketUnacknowledged(Socket s, std::uint32_t &bytes) override {
        int queued = 0; // bytes in the send queue: not yet sent, or sent and not acknowledged
        if (::ioctl(static_cast<int>(s), SIOCOUTQ, &queued) != 0)
            return false;
        bytes = queued > 0 ? static_cast<std::uint32_t>(queued) : 0;
        return true;
    }

    void socketShutdown(Socket s) override { ::shutdown(static_cast<int>(s), SHUT_RDWR); }
    void socketClose(Socket s) override { ::close(static_cast<int>(s)); }

private:
    struct HandleState {
        CommTimeouts timeouts = kStandardTimeouts;
        bool exclusive = false;
    };

    bool fail() {
        m_lastError = static_cast<std::uint32_t>(errno);
        return false;
    }
    bool ok(bool success) { return success ? true : fail(); }

    bool valid(Handle h) { return ok(::fcntl(static_cast<int>(h), F_GETFD) >= 0); }

    CommTimeouts timeoutsOf(Handle h) const {
        auto it = m_handles.find(static_cast<int>(h));
        return it == m_handles.end() ? kStandardTimeouts : it->second.timeouts;
    }

    // Atomic: a conversion reads its file from two threads (runPair), and either may fail.
    std::atomic<std::uint32_t> m_lastError{0};
    int m_socketError = 0;
    std::unordered_map<int, HandleState> m_handles;
};

} // namespace

} // namespace qz::posix

namespace qz {

Platform &systemPlatform() {
    static posix::PosixPlatform instance;
    return instance;
}

} // namespace qz
