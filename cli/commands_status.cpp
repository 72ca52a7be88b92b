// status: DLE EOT 1 to 4 and the model (GS I 1, GS I 67) through qzQuery, decoded into words.
#include "commands.h"

#include "exit_codes.h"
#include "printer_status.h"
#include "qz4100.h"

#include <cstdio>

namespace qzcli {
namespace {

std::function<void(const StatusBytes &)> g_statusObserver;

constexpr int kModelNameSize = 64;

struct Answer {
    int rc = QZ_QUERY_NO_REPLY;
    std::string bytes;
};

Answer ask(const PortTarget &t, const std::string &command, int replySize, int timeoutMs) {
    Answer a;
    a.bytes.assign(static_cast<std::size_t>(replySize), '\0');
    int32_t got = 0;
    a.rc = qzQuery(command.data(), static_cast<int32_t>(command.size()), t.name.c_str(), t.baud, 0, timeoutMs,
                   a.bytes.data(), replySize, &got);
    a.bytes.resize(static_cast<std::size_t>(got));
    return a;
}

std::optional<std::uint8_t> oneByte(const Answer &a) {
    if (a.rc != QZ_QUERY_REPLIED || a.bytes.empty())
        return std::nullopt;
    return static_cast<std::uint8_t>(a.bytes[0]);
}

std::string queryFailureWords(int rc) {
    switch (rc) {
    case QZ_QUERY_OPEN_FAILED:
        return "the port could not be opened (library result 1)";
    case QZ_QUERY_IO_FAILED:
        return "a write to the port or the read of the answer failed (library result 2)";
    default:
        return "library result " + std::to_string(rc);
    }
}

} // namespace

void setStatusObserver(std::function<void(const StatusBytes &)> observer) {
    g_statusObserver = std::move(observer);
}

int runStatus(const PortOptions &o, int timeoutMs, bool json) {
    auto t = portOrFail(o);
    if (!t)
        return kExitUsage;
    StatusBytes bytes;
    const Answer first = ask(*t, std::string("\x10\x04\x01", 3), 1, timeoutMs);
    if (first.rc != QZ_QUERY_REPLIED && first.rc != QZ_QUERY_NO_REPLY) {
        std::string text = t->shown + ": status query failed: " + queryFailureWords(first.rc);
        if (first.rc == QZ_QUERY_OPEN_FAILED && !openFailureHint(*t).empty())
            text += ": " + openFailureHint(*t);
        return fail(kExitPortFailed, text);
    }
    bytes.printer = oneByte(first);
    if (bytes.printer) {
        bytes.offline = oneByte(ask(*t, std::string("\x10\x04\x02", 3), 1, timeoutMs));
        bytes.error = oneByte(ask(*t, std::string("\x10\x04\x03", 3), 1, timeoutMs));
        bytes.paper = oneByte(ask(*t, std::string("\x10\x04\x04", 3), 1, timeoutMs));
        bytes.modelId = oneByte(ask(*t, std::string("\x1dI\x01", 3), 1, timeoutMs));
        const Answer name = ask(*t, std::string("\x1dI\x43", 3), kModelNameSize, timeoutMs);
        if (name.rc == QZ_QUERY_REPLIED)
            bytes.modelName = modelNameFromReply(name.bytes);
    }
    if (g_statusObserver)
        g_statusObserver(bytes);
    const PrinterStatus s = decodeStatus(bytes);
    const std::string out = json ? statusJson(bytes, s, t->shown) : statusText(bytes, s);
    std::fputs(out.c_str(), stdout);
    if (!s.answered && !json)
        std::fprintf(stderr, "qz: %s: no answer to DLE EOT 1 within %d ms\n", t->shown.c_str(), timeoutMs);
    return statusExitCode(s);
}

} // namespace qzcli
