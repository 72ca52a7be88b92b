#include "common.h"

#include "delivery.h"
#include "exit_codes.h"
#include "report.h"
#include "progress_bar.h"
#include "qz4100.h"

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

int sendFailure(const PortTarget &t, int rc, const std::string &what) {
    if (interrupted())
        return fail(kExitCancelled, what + " to " + t.shown + " cancelled; the port was closed");
    std::string text = t.shown + ": " + what + " failed: " + sendResultWords(rc);
    if (rc == 1) {
        const std::string hint = openFailureReason(t);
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
    if (o.output)
        return writeOutput(*o.output, bytes, what, o.quiet);
    auto t = portOrFail(o);
    if (!t)
        return kExitUsage;
    if (bytes.size() > INT32_MAX)
        return fail(kExitBadInput, what + " is larger than 2 GiB, more than one send can carry");
    int socket = 0;
    if (t->ipv6) {
        std::string error;
        socket = connectIPv6(*t, 5000, error);
        if (socket < 0)
            return fail(kExitPortFailed, t->shown + ": sending " + what + " failed: " + error);
    }
    const bool created = createMissingFilePort(*t);
    startProgress(!o.quiet && !jsonOutput(), t->tcp);
    logTraffic(t->shown, '>', bytes);
    // An empty job still opens and closes the port; len 0 would mean "up to the first zero".
    const std::string job = bytes + '\0';
    const int rc = sendx(job.data(), t->ipv6 ? "" : t->name.c_str(), t->baud, socket,
                         static_cast<int32_t>(bytes.size()), 0, 0, nullptr);
    stopProgress();
    if (t->ipv6)
        finishConnection(socket);
    if (rc != 0) {
        if (created && rc == 1)
            ::unlink(t->name.c_str());
        return sendFailure(*t, rc, "sending " + what);
    }
    reportDone(JsonObject().text("job", what).text("port", t->shown).number("bytes",
                                                                           static_cast<std::int64_t>(bytes.size())));
    if (!o.quiet && !jsonOutput())
        std::printf("%s: %zu bytes sent to %s\n", what.c_str(), bytes.size(), t->shown.c_str());
    return kExitOk;
}

} // namespace qzcli
