#include "common.h"

#include "exit_codes.h"
#include "progress_bar.h"
#include "qz4100.h"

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
    return code;
}

std::optional<PortTarget> portOrFail(const PortOptions &o) {
    std::string error;
    auto t = resolvePort(o.port, o.baud, error);
    if (!t)
        fail(kExitUsage, error);
    return t;
}

std::string sendResultWords(int rc) {
    switch (rc) {
    case 0:
        return "sent";
    case 1:
        return "the port could not be opened (library result 1)";
    case 2:
        return "a write to the port failed (library result 2)";
    default:
        return "library result " + std::to_string(rc);
    }
}

std::string openFailureHint(const PortTarget &t) {
    if (t.tcp)
        return "no connection to " + t.name + ":" + std::to_string(t.baud);
    if (t.name == "usb")
        return "no USB printer of the model table answers (see `qz ports`)";
    if (t.name.empty() || t.name[0] != '/')
        return "";
    struct stat st {};
    if (::stat(t.name.c_str(), &st) != 0)
        return std::strerror(errno);
    if (::access(t.name.c_str(), R_OK | W_OK) != 0)
        return std::string(std::strerror(errno)) + " (see `qz ports`)";
    if (S_ISCHR(st.st_mode))
        return "busy, or a serial line without DSR and CTS (printer off or not connected)";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO with no reader: nothing reads it, so nothing was sent";
    return "";
}

int sendFailure(const PortTarget &t, int rc, const std::string &what) {
    if (interrupted())
        return fail(kExitCancelled, what + " to " + t.shown + " cancelled; the port was closed");
    std::string text = t.shown + ": " + what + " failed: " + sendResultWords(rc);
    if (rc == 1) {
        const std::string hint = openFailureHint(t);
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
        return -1;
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
        return -1;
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
        return static_cast<int32_t>(n);
    }
}

} // namespace

int sendStream(const PortOptions &o, int fd, std::int64_t length, const std::string &what) {
    auto t = portOrFail(o);
    if (!t)
        return kExitUsage;
    startProgress(!o.quiet, t->tcp);
    StreamInput in{fd};
    const int rc = qzSendStream(readPiece, &in, length, t->name.c_str(), t->baud, 0);
    stopProgress();
    if (rc == QZ_STREAM_INPUT_FAILED && !interrupted())
        return fail(kExitBadInput, what + ": cannot be read: " + std::strerror(in.error) + "; the job was cut off");
    if (rc != 0)
        return sendFailure(*t, rc == QZ_STREAM_INPUT_FAILED ? 2 : rc, "sending " + what);
    if (!o.quiet)
        std::printf("%s: %lld bytes sent to %s\n", what.c_str(), static_cast<long long>(in.handed),
                    t->shown.c_str());
    return kExitOk;
}

int sendBytes(const PortOptions &o, const std::string &bytes, const std::string &what) {
    auto t = portOrFail(o);
    if (!t)
        return kExitUsage;
    if (bytes.size() > INT32_MAX)
        return fail(kExitBadInput, what + " is larger than 2 GiB, more than one send can carry");
    startProgress(!o.quiet, t->tcp);
    // An empty job still opens and closes the port; len 0 would mean "up to the first zero".
    const std::string job = bytes + '\0';
    const int rc =
        sendx(job.data(), t->name.c_str(), t->baud, 0, static_cast<int32_t>(bytes.size()), 0, 0, nullptr);
    stopProgress();
    if (rc != 0)
        return sendFailure(*t, rc, "sending " + what);
    if (!o.quiet)
        std::printf("%s: %zu bytes sent to %s\n", what.c_str(), bytes.size(), t->shown.c_str());
    return kExitOk;
}

} // namespace qzcli
