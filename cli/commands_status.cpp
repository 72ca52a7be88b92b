// status: DLE EOT 1 to 4 and the model (GS I 1, GS I 67) through qzQuery, decoded into words;
// with --watch asked again every interval, one line each time the answer changes.
#include "commands.h"

#include "delivery.h"
#include "exit_codes.h"
#include "printer_status.h"
#include "progress_bar.h"
#include "qz4100.h"
#include "report.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace qzcli {
namespace {

// Empty until setStatusObserver is called. Only a single status run calls it; the watch does not.
std::function<void(const StatusBytes &)> g_statusObserver;

constexpr int kModelNameSize = 64;

// The defaults describe a silent printer: no reply, no bytes.
struct Answer {
    int rc = QZ_QUERY_NO_REPLY;
    std::string bytes;
    std::string error; // when an IPv6 connection could not be made
};

// Puts one question to the printer. An IPv6 target gets a connection of its own for each question,
// passed as a socket with a null port name; any other target is passed by name with socket 0.
Answer ask(const PortTarget &t, const std::string &command, int replySize, int timeoutMs) {
    Answer a;
    int socket = 0;
    if (t.ipv6) {
        socket = connectIPv6(t, timeoutMs, a.error);
        if (socket < 0) {
            // Reported like a port the library could not open, so askAll needs one test for both;
            // a.error keeps the connection's own reason.
            a.rc = QZ_QUERY_OPEN_FAILED;
            return a;
        }
    }
    a.bytes.assign(static_cast<std::size_t>(replySize), '\0');
    int32_t got = 0;
    logTraffic(t.shown, '>', command);
    a.rc = qzQuery(command.data(), static_cast<int32_t>(command.size()), t.ipv6 ? nullptr : t.name.c_str(), t.baud,
                   socket, timeoutMs, a.bytes.data(), replySize, &got);
    if (t.ipv6)
        finishConnection(socket);
    // The buffer was sized for the longest reply wanted; this cuts it to the bytes received, so it
    // is empty when nothing came.
    a.bytes.resize(static_cast<std::size_t>(got));
    if (got > 0)
        logTraffic(t.shown, '<', a.bytes);
    return a;
}

// Anything but a reply gives no value, which keeps a missing answer apart from a status byte of 0.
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

// Asks every status question. Nothing, and the failure's message and code set, when the port
// could not be used at all.
std::optional<StatusBytes> askAll(const PortTarget &t, int timeoutMs, std::string &failure) {
    // The time-out applies to each question, so the six together can take up to six times as long.
    StatusBytes bytes;
    const Answer first = ask(t, std::string("\x10\x04\x01", 3), 1, timeoutMs);
    // Silence is not a port failure: the port worked, so the function goes on and returns a
    // StatusBytes with every field empty.
    if (first.rc != QZ_QUERY_REPLIED && first.rc != QZ_QUERY_NO_REPLY) {
        failure = t.shown + ": status query failed: " + queryFailureWords(first.rc);
        // The connection's own reason comes first; openFailureReason is asked only when the open
        // failed without one.
        const std::string why = !first.error.empty() ? first.error
                                : first.rc == QZ_QUERY_OPEN_FAILED ? openFailureReason(t)
                                                                   : std::string();
        if (!why.empty())
            failure += ": " + why;
        return std::nullopt;
    }
    bytes.printer = oneByte(first);
    // The other five questions are put only when the first was answered. With a 2000 ms time-out,
    // a silent printer then costs 2 seconds instead of 12.
    if (bytes.printer) {
        bytes.offline = oneByte(ask(t, std::string("\x10\x04\x02", 3), 1, timeoutMs));
        bytes.error = oneByte(ask(t, std::string("\x10\x04\x03", 3), 1, timeoutMs));
        bytes.paper = oneByte(ask(t, std::string("\x10\x04\x04", 3), 1, timeoutMs));
        bytes.modelId = oneByte(ask(t, std::string("\x1dI\x01", 3), 1, timeoutMs));
        const Answer name = ask(t, std::string("\x1dI\x43", 3), kModelNameSize, timeoutMs);
        if (name.rc == QZ_QUERY_REPLIED)
            bytes.modelName = modelNameFromReply(name.bytes);
    }
    return bytes;
}

std::string clockNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// The watch's line for one answer (or failure): its time, then what it says.
std::string watchLine(const std::optional<StatusBytes> &bytes, const std::string &failure) {
    if (!bytes)
        return "port failure: " + failure;
    const PrinterStatus s = decodeStatus(*bytes);
    std::string words;
    for (const std::string &w : statusWords(s))
        words += (words.empty() ? "" : ", ") + w;
    std::string line = statusSummary(s) + ": " + words;
    // The raw bytes are added only for a printer that answered. As part of the line, they make the
    // watch print again when a byte changes but the words do not.
    if (s.answered)
        line += " [" + statusBytesText(*bytes) + "]";
    return line;
}

// Repeats askAll until interrupted. A port failure does not end the watch: it becomes a line like
// any other, and the next round tries again.
int watch(const PortTarget &t, int timeoutMs, double intervalSeconds, bool json) {
    startProgress(false, t.tcp);
    std::string last;
    int code = kExitOk;
    while (!interrupted()) {
        std::string failure;
        const auto bytes = askAll(t, timeoutMs, failure);
        code = bytes ? statusExitCode(decodeStatus(*bytes)) : kExitPortFailed;
        const std::string line = json
                                     ? (bytes ? statusJson(*bytes, decodeStatus(*bytes), t.shown)
                                              : JsonObject().flag("ok", false).number("exit", code).text("error", failure).str())
                                     : watchLine(bytes, failure);
        // The clock time is not part of line, or every round would look like a change. last starts
        // empty, so the first answer is always printed.
        if (line != last) {
            if (json)
                std::printf("%s\n", line.c_str());
            else
                std::printf("%s %s\n", clockNow().c_str(), line.c_str());
            // Into a pipe or file stdout is buffered in blocks; without the flush a reader would
            // see changes late.
            std::fflush(stdout);
            last = line;
        }
        // The wait starts after the answers are in, so the asking time adds to the interval: 2 s
        // with 0.5 s of asking gives a round every 2.5 s.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<long long>(intervalSeconds * 1000));
        while (!interrupted() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stopProgress();
    // Only an interruption leaves the loop, so the result is the cancelled code whatever the
    // printer last said.
    return kExitCancelled;
}

} // namespace

// Replaces any earlier observer; an empty function turns observing off.
void setStatusObserver(std::function<void(const StatusBytes &)> observer) {
    g_statusObserver = std::move(observer);
}

int runStatus(const PortOptions &o, int timeoutMs, bool json, std::optional<double> watchInterval) {
    if (json)
        setJsonOutput(true);
    auto t = portOrFail(o);
    if (!t)
        return kExitUsage;
    // The watch returns from here, so the observer and the full report below belong to the single
    // run.
    if (watchInterval) {
        // Under --json every change is one JSON object on a line of its own (JSON lines).
        const int code = watch(*t, timeoutMs, *watchInterval, jsonOutput());
        setJsonOutput(false);
        return code;
    }
    std::string failure;
    const auto bytes = askAll(*t, timeoutMs, failure);
    if (!bytes)
        return fail(kExitPortFailed, failure);
    // Reached only when the port worked, but that includes a silent printer, so the observer must
    // expect empty fields.
    if (g_statusObserver)
        g_statusObserver(*bytes);
    const PrinterStatus s = decodeStatus(*bytes);
    if (jsonOutput())
        reportDocument(statusJson(*bytes, s, t->shown));
    else
        std::fputs(statusText(*bytes, s).c_str(), stdout);
    // Goes to stderr so that stdout holds only the report; under JSON it is left out.
    if (!s.answered && !jsonOutput())
        std::fprintf(stderr, "qz: %s: no answer to DLE EOT 1 within %d ms\n", t->shown.c_str(), timeoutMs);
    // The exit code comes from the decoded status, so a run that reported without trouble can
    // still end with a code other than 0.
    return statusExitCode(s);
}

} // namespace qzcli
