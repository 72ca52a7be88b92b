#include "common.h"

#include "delivery.h"
#include "exit_codes.h"
#include "report.h"
#include "progress_bar.h"
#include "qz4100.h"
#include "qzcommon/result_words.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace qzcli {

int fail(int code, const std::string &text) {
    std::fprintf(stderr, "qz: %s\n", text.c_str());
    reportFailure(code, text);
    return code;
}

std::optional<PortTarget> portOrFail(const PortOptions &o) {
    std::string error;
    auto t = resolvePort(o.port, o.baud, error);
    if (!t)
        fail(kExitUsage, error);
    return t;
}

int sendFailure(const PortTarget &t, int rc, const std::string &what) {
    if (interrupted())
        return fail(kExitCancelled, what + " to " + t.shown + " cancelled; the port was closed");
    std::string text = t.shown + ": " + what + " failed: " + qz::common::sendResultWords(rc);
    if (rc == 1) {
        const std::string hint = openFailureReason(t);
        if (!hint.empty())
            text += ": " + hint;
    }
    return fail(kExitPortFailed, text);
}

int openInputFile(const std::string &path, std::string &error) {
    // Non-blocking, so that a FIFO without a writer cannot hold the open; refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": cannot be opened: " + std::strerror(errno);
        return kCannotOpen;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            error = path + ": is a folder, not a file";
        else if (st.st_mode)
            error = path + ": is not a regular file (a FIFO, device or socket); give a file, or pipe it to "
                           "standard input";
        else
            error = path + ": cannot be read: " + std::strerror(e);
        return kNotAFile;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> readWholeFile(const std::string &path, std::string &error) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : openInputFile(path, error);
    if (fd < 0)
        return std::nullopt;
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = (standardInput ? std::string("standard input") : path) + ": cannot be read: " +
                    std::strerror(errno);
            all.clear();
            break;
        }
        if (n == 0)
            break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    if (!standardInput)
        ::close(fd);
    if (!error.empty())
        return std::nullopt;
    return all;
}

namespace {

// What qzSendStream reads from: a descriptor, and what became of it.
struct StreamInput {
    int fd = -1;
    std::string port;        // for --log
    std::int64_t handed = 0; // bytes handed to the library so far
    int error = 0;           // errno of a failed read
};

int32_t QZ_CALL readPiece(char *buffer, int32_t capacity, void *context) {
    auto *in = static_cast<StreamInput *>(context);
    for (;;) {
        if (interrupted())
            return -1;
        const ssize_t n = ::read(in->fd, buffer, static_cast<std::size_t>(capacity));
        if (n < 0 && errno == EINTR)
            continue; // Ctrl-C is seen at the top
        if (n < 0) {
            in->error = errno;
            return -1;
        }
        in->handed += n;
        setStreamedBytes(in->handed);
        if (n > 0)
            logTraffic(in->port, '>', std::string(buffer, static_cast<std::size_t>(n)));
        return static_cast<int32_t>(n);
    }
}

} // namespace

namespace {

// One job's way to its port: qz's own IPv6 connection when the port needs one, a file port
// created when it was missing, and the progress bar while the job goes.
struct JobPort {
    PortTarget t;
    int socket = 0;
    bool created = false;
    const char *name() const { return t.ipv6 ? "" : t.name.c_str(); }
};

// Opens what the library does not open itself: 0 with the port ready, else the exit code (the
// reason printed).
int prepareJobPort(const PortOptions &o, const PortTarget &t, const std::string &what, JobPort &p) {
    p.t = t;
    if (t.ipv6) {
        std::string error;
        p.socket = connectIPv6(t, 5000, error);
        if (p.socket < 0)
            return fail(kExitPortFailed, t.shown + ": sending " + what + " failed: " + error);
    }
    p.created = createMissingFilePort(t);
    startProgress(!o.quiet && !jsonOutput(), t.tcp);
    return kExitOk;
}

// After the library's send (rc its result): the progress bar and qz's connection end, and a file
// port made for a job that could not open it is removed again. 0, or the failure reported.
int finishJobPort(const JobPort &p, int rc, const std::string &what) {
    stopProgress();
    if (p.t.ipv6)
        finishConnection(p.socket);
    if (rc == 0)
        return kExitOk;
    if (p.created && rc == 1)
        ::unlink(p.t.name.c_str());
    return sendFailure(p.t, rc, "sending " + what);
}

int reportSent(const PortOptions &o, const std::string &what, const PortTarget &t, std::int64_t bytes) {
    reportDone(JsonObject().text("job", what).text("port", t.shown).number("bytes", bytes));
    if (!o.quiet && !jsonOutput())
        std::printf("%s: %lld bytes sent to %s\n", what.c_str(), static_cast<long long>(bytes), t.shown.c_str());
    return kExitOk;
}

} // namespace

int sendStream(const PortOptions &o, int fd, std::int64_t length, const std::string &what) {
    if (o.output)
        return copyToOutput(*o.output, fd, what, o.quiet);
    auto t = portOrFail(o);
    if (!t)
        return kExitUsage;
    JobPort port;
    if (const int code = prepareJobPort(o, *t, what, port))
        return code;
    StreamInput in;
    in.fd = fd;
    in.port = t->shown;
    const int rc = qzSendStream(readPiece, &in, length, port.name(), t->baud, port.socket);
    if (rc == QZ_STREAM_INPUT_FAILED && !interrupted()) {
        finishJobPort(port, kExitOk, what);
        return fail(kExitBadInput, what + ": cannot be read: " + std::strerror(in.error) + "; the job was cut off");
    }
    if (const int code = finishJobPort(port, rc == QZ_STREAM_INPUT_FAILED ? 2 : rc, what))
        return code;
    return reportSent(o, what, *t, in.handed);
}

int sendBytes(const PortOptions &o, const std::string &bytes, const std::string &what) {
    if (o.output)
        return writeOutput(*o.output, bytes, what, o.quiet);
    auto t = portOrFail(o);
    if (!t)
        return kExitUsage;
    if (bytes.size() > INT32_MAX)
        return fail(kExitBadInput, what + " is larger than 2 GiB, more than one send can carry");
    JobPort port;
    if (const int code = prepareJobPort(o, *t, what, port))
        return code;
    logTraffic(t->shown, '>', bytes);
    // An empty job still opens and closes the port; len 0 would mean "up to the first zero".
    const std::string job = bytes + '\0';
    const int rc = sendx(job.data(), port.name(), t->baud, port.socket, static_cast<int32_t>(bytes.size()), 0, 0, nullptr);
    if (const int code = finishJobPort(port, rc, what))
        return code;
    return reportSent(o, what, *t, static_cast<std::int64_t>(bytes.size()));
}

} // namespace qzcli
