/*
 * Does the system side of a delivery: connects to IPv6 printers, creates missing file ports,
 * writes jobs to a file or standard output, and finds out why a port could not be opened. A send
 * over IPv6 is bracketed by connectIPv6 and finishConnection. Both connectIPv6 and
 * openFailureReason go through connectWithin, which hands the cause back in errno. The path of the
 * traffic log is the state kept between calls: setTrafficLog stores it and logTraffic consults it
 * each time.
 */
#include "delivery.h"

#include "common.h"
#include "exit_codes.h"
#include "report.h"

#include "qzcommon/baud_rates.h"
#include "qzcommon/port_names.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace qzcli {
namespace {

// Without a value nothing is logged.
std::optional<std::string> g_logPath;

// Only s is folded to lower case, so prefix must be given in lower case.
bool startsWithIgnoringCase(const std::string &s, const char *prefix) {
    for (std::size_t i = 0; prefix[i]; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

// A rate the serial line can be set to: the kit's one baud table.
bool baudSupported(std::int32_t baud) {
    // The sign is tested before the conversion, which would turn a negative rate into a huge one.
    // B0 as the code counts as unsupported.
    return baud > 0 && qz::common::baud::codeOf(static_cast<std::uint32_t>(baud)) != B0;
}

// For a network target baud holds the TCP port, and name must be a numeric address, since
// inet_pton looks up no host names. length tells connect how much of the storage the address
// family uses.
sockaddr_storage socketAddress(const PortTarget &t, socklen_t &length) {
    sockaddr_storage a{};
    if (t.ipv6) {
        auto *six = reinterpret_cast<sockaddr_in6 *>(&a);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(static_cast<std::uint16_t>(t.baud));
        ::inet_pton(AF_INET6, t.name.c_str(), &six->sin6_addr);
        length = sizeof *six;
    } else {
        auto *four = reinterpret_cast<sockaddr_in *>(&a);
        four->sin_family = AF_INET;
        four->sin_port = htons(static_cast<std::uint16_t>(t.baud));
        ::inet_pton(AF_INET, t.name.c_str(), &four->sin_addr);
        length = sizeof *four;
    }
    return a;
}

// The brackets separate the colons of an IPv6 address from the one before the port.
std::string addressText(const PortTarget &t) {
    return (t.ipv6 ? "[" + t.name + "]" : t.name) + ":" + std::to_string(t.baud);
}

// Connects to t within timeoutMs: the socket, or -1 with errno set.
int connectWithin(const PortTarget &t, int timeoutMs) {
    socklen_t length = 0;
    const sockaddr_storage a = socketAddress(t, length);
    // A non-blocking socket makes connect return at once, so that poll below can enforce the time
    // limit.
    const int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&a), length);
    // The attempt is under way. The socket turns writable when it ends, whether it succeeded or
    // not, so SO_ERROR must be asked for the outcome.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, timeoutMs);
        if (rc == 0) {
            ::close(fd);
            // A poll that times out sets no errno, yet callers build their message from it.
            errno = ETIMEDOUT;
            return -1;
        }
        int soError = 0;
        socklen_t size = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size);
        if (rc < 0 || soError != 0) {
            ::close(fd);
            errno = rc < 0 ? errno : soError;
            return -1;
        }
        // rc still holds poll's count of ready descriptors, which the test below would take for a
        // failure.
        rc = 0;
    }
    if (rc != 0) {
        // Saved because close may overwrite it.
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The socket is blocking again here, and the caller has to close it.
    return fd;
}

// Meant for system error texts, which follow a colon in the messages.
std::string lowerFirst(std::string s) {
    if (!s.empty())
        s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

} // namespace

void setTrafficLog(const std::optional<std::string> &path) {
    g_logPath = path;
}

void logTraffic(const std::string &port, char direction, const std::string &bytes) {
    if (!g_logPath)
        return;
    // The file is opened and closed for each entry, so an entry is in it when the call returns. A
    // log that cannot be opened is skipped and the job goes on.
    FILE *f = std::fopen(g_logPath->c_str(), "a");
    if (!f)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // time_t has whole seconds only; the remainder supplies the rest, so 12345 ms since the epoch
    // give .345.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(f, "%s.%03lld %s %c %zu bytes\n", stamp, static_cast<long long>(ms), port.c_str(), direction,
                 bytes.size());
    // 16 bytes a line, offset first, as hex dumps are read.
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        std::fprintf(f, "  %06zx ", at);
        for (std::size_t i = at; i < at + 16 && i < bytes.size(); ++i)
            std::fprintf(f, " %02x", static_cast<unsigned char>(bytes[i]));
        std::fputc('\n', f);
    }
    std::fclose(f);
}

std::string deviceOf(const std::string &portName) {
    return qz::common::devicePathFor(portName);
}

// Runs after a failed open and tries the target again step by step: connection, existence, access
// rights, then the kind of device. The first step that fails names the reason. An empty result
// means none was found, and sendFailure then adds no hint.
std::string openFailureReason(const PortTarget &t) {
    if (t.tcp) {
        const int fd = connectWithin(t, 3000);
        if (fd >= 0) {
            ::close(fd);
            return "";
        }
        return "cannot connect to " + addressText(t) + ": " + lowerFirst(std::strerror(errno));
    }
    if (t.name == "usb")
        return "no USB printer of the model table answers (see `qz ports`)";
    const std::string device = deviceOf(t.name);
    const std::string named = device == t.shown ? device : device + " (" + t.shown + ")";
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        std::string why = named + ": " + lowerFirst(std::strerror(errno));
        // A missing folder gives the same error as a missing file, so the folder is checked
        // separately. slash > 0 leaves out names directly under the root, whose folder part would
        // be empty.
        const auto slash = device.rfind('/');
        struct stat folder {};
        if (errno == ENOENT && slash != std::string::npos && slash > 0 &&
            ::stat(device.substr(0, slash).c_str(), &folder) != 0)
            why += " (the folder " + device.substr(0, slash) + " does not exist)";
        if (!t.note.empty())
            why += "; " + t.note;
        return why;
    }
    if (::access(device.c_str(), R_OK | W_OK) != 0)
        return named + ": " + lowerFirst(std::strerror(errno)) + " (see `qz ports` for what to do)";
    if (S_ISCHR(st.st_mode)) {
        // O_NONBLOCK keeps the open from waiting for a carrier on a serial line, and O_NOCTTY
        // keeps the device from becoming the controlling terminal.
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return named + ": " + lowerFirst(std::strerror(errno));
        const bool terminal = ::isatty(fd) == 1;
        ::close(fd);
        // A name starting with com counts as serial even when the device does not answer as a
        // terminal, so its rate is still checked.
        const bool serial = terminal || startsWithIgnoringCase(t.name, "com");
        // Checked before the busy message, because an unsupported rate is a definite cause while
        // the next message can only offer possibilities.
        if (serial && !baudSupported(t.baud))
            return named + ": " + std::to_string(t.baud) + " baud is not a rate the serial line supports";
        if (terminal)
            return named + ": busy, or a serial line without DSR and CTS (printer off or not connected)";
        return named + ": the device refused to be opened";
    }
    if (S_ISFIFO(st.st_mode))
        return named + ": a FIFO with no reader: nothing reads it, so nothing was sent";
    return "";
}

// On success the caller owns the socket and hands it to finishConnection, which closes it.
int connectIPv6(const PortTarget &t, int timeoutMs, std::string &error) {
    const int fd = connectWithin(t, timeoutMs);
    if (fd < 0)
        error = "cannot connect to " + addressText(t) + ": " + lowerFirst(std::strerror(errno));
    return fd;
}

// Only the sending side is shut first. The printer sees the end of the job while its replies can
// still be read; closing with unread data could reset the connection and lose the end of the job.
void finishConnection(int fd) {
    ::shutdown(fd, SHUT_WR);
    // The printer closes once it has taken the job; give it two seconds.
    char sink[512];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // The remaining time is worked out anew each round, so a printer that keeps talking cannot
        // stretch the wait. The lower bound of 0 matters because poll waits without limit on a
        // negative timeout.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0)
            break;
        // 0 is the printer's close and a negative result an error; what it sends is discarded.
        if (::read(fd, sink, sizeof sink) <= 0)
            break;
    }
    ::close(fd);
}

// True only when this call made the file, which lets finishJobPort remove it again if the port
// then fails to open.
bool createMissingFilePort(const PortTarget &t) {
    // Only absolute paths outside /dev/ qualify: a plain file made there would take the place of a
    // missing device.
    if (t.tcp || t.name.empty() || t.name[0] != '/' || t.name.rfind("/dev/", 0) == 0)
        return false;
    struct stat st {};
    // lstat does not follow links, so a link to nowhere counts as existing and is left alone.
    if (::lstat(t.name.c_str(), &st) == 0 || errno != ENOENT)
        return false;
    // O_EXCL: a file or link that appeared meanwhile is left alone.
    const int fd = ::open(t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int writeOutput(const std::string &path, const std::string &bytes, const std::string &what, bool quiet) {
    const bool toStdout = path == "-";
    // An existing file is emptied at once, so an empty job still leaves an empty file.
    const int fd = toStdout ? 1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(kExitPortFailed, path + ": cannot be written: " + lowerFirst(std::strerror(errno)));
    std::size_t done = 0;
    // write may take only part of the data, so done marks where the next call resumes.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = errno;
            if (!toStdout)
                ::close(fd);
            return fail(kExitPortFailed, (toStdout ? std::string("standard output") : path) +
                                             ": write failed: " + lowerFirst(std::strerror(e)));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so success is not reported before it.
    // Standard output stays open.
    if (!toStdout && ::close(fd) != 0)
        return fail(kExitPortFailed, path + ": write failed: " + lowerFirst(std::strerror(errno)));
    logTraffic(toStdout ? "standard output" : path, '>', bytes);
    reportDone(JsonObject().text("job", what).text("output", toStdout ? "-" : path).number("bytes",
                                                                                              static_cast<std::int64_t>(bytes.size()))); 
    // When the job itself goes to standard output, the summary goes to standard error so that it
    // does not mix with the bytes.
    if (!quiet && !jsonOutput())
        std::fprintf(toStdout ? stderr : stdout, "%s: %zu bytes written to %s\n", what.c_str(), bytes.size(),
                     toStdout ? "standard output" : path.c_str());
    return kExitOk;
}

// Works like writeOutput, but in pieces of 64 KiB, so memory use does not depend on the job's
// length. fd stays open for the caller.
int copyToOutput(const std::string &path, int fd, const std::string &what, bool quiet) {
    const bool toStdout = path == "-";
    const int out = toStdout ? 1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (out < 0)
        return fail(kExitPortFailed, path + ": cannot be written: " + lowerFirst(std::strerror(errno)));
    const std::string shown = toStdout ? std::string("standard output") : path;
    std::int64_t total = 0;
    char buffer[65536];
    // Carries a failure out of the loops, so that the output is still closed below.
    int code = kExitOk;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            code = fail(kExitBadInput, what + ": cannot be read: " + lowerFirst(std::strerror(errno)));
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                code = fail(kExitPortFailed, shown + ": write failed: " + lowerFirst(std::strerror(errno)));
                break;
            }
            done += w;
        }
        // The break after a failed write leaves only the inner loop; this one ends the copying.
        if (code != kExitOk)
            break;
        // Logged only once the whole piece has been written.
        logTraffic(shown, '>', std::string(buffer, static_cast<std::size_t>(n)));
        total += n;
    }
    // The close runs even after a failure, but its own error is reported only if nothing failed
    // before, so fail is called once.
    if (!toStdout && ::close(out) != 0 && code == kExitOk)
        code = fail(kExitPortFailed, path + ": write failed: " + lowerFirst(std::strerror(errno)));
    if (code != kExitOk)
        return code;
    reportDone(JsonObject().text("job", what).text("output", toStdout ? "-" : path).number("bytes", total));
    if (!quiet && !jsonOutput())
        std::fprintf(toStdout ? stderr : stdout, "%s: %lld bytes written to %s\n", what.c_str(),
                     static_cast<long long>(total), shown.c_str());
    return kExitOk;
}

} // namespace qzcli
