#include "common.h"

#include "exit_codes.h"
#include "progress_bar.h"
#include "qz4100.h"
#include "qzcommon/result_words.h"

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
    return "";
}

int sendFailure(const PortTarget &t, int rc, const std::string &what) {
    if (interrupted())
        return fail(kExitCancelled, what + " to " + t.shown + " cancelled; the port was closed");
    std::string text = t.shown + ": " + what + " failed: " + qz::common::sendResultWords(rc);
    if (rc == 1) {
        const std::string hint = openFailureHint(t);
        if (!hint.empty())
            text += ": " + hint;
    }
    return fail(kExitPortFailed, text);
}

std::optional<std::string> readWholeFile(const std::string &path, std::string &error) {
    std::ostringstream all;
    if (path == "-") {
        all << std::cin.rdbuf();
        if (std::cin.bad()) {
            error = "standard input: cannot be read";
            return std::nullopt;
        }
        return all.str();
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": is a folder, not a file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened: " + std::strerror(errno);
        return std::nullopt;
    }
    all << in.rdbuf();
    if (in.bad()) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    return all.str();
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
