/*
 * Turns finished FleetResult records into text: one line per printer, a closing summary, and the
 * whole run as JSON or CSV. The functions return strings and neither print nor change the results.
 * They rely on ok and exitCode already agreeing. Failures are computed as the results that are not
 * ok, so cancelled printers are among them.
 */
#include "fleet_report.h"

#include "exit_codes.h"
#include "printer_status.h"

#include <cstdio>
#include <map>

namespace qzcli {
namespace {

// Two decimals, so 0.214 gives "0.21". The bare number without a unit serves the text, the JSON
// and the CSV alike.
std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", s);
    return text;
}

// The separator depends on whether anything has been written yet, not on the position, so empty
// words at the start add no separator.
std::string joined(const std::vector<std::string> &words, const char *between) {
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : between) + w;
    return out;
}

// "online" also requires an answer, so a silent printer is not shown as online whatever the
// decoded flag holds. "error" merges the four kinds of printer error into one flag; the raw bytes,
// null where none came, keep the detail.
std::string statusObject(const StatusBytes &b) {
    const PrinterStatus s = decodeStatus(b);
    auto flag = [](bool v) { return v ? "true" : "false"; };
    auto byte = [](const std::optional<std::uint8_t> &v) { return v ? std::to_string(*v) : std::string("null"); };
    return std::string("{\"answered\": ") + flag(s.answered) + ", \"online\": " + flag(s.answered && s.online) +
           ", \"paper_near_end\": " + flag(s.paperNearEnd) + ", \"paper_out\": " + flag(s.paperEnd) +
           ", \"cover_open\": " + flag(s.coverOpen) + ", \"drawer_open\": " + flag(s.drawerOpen) +
           ", \"error\": " +
           flag(s.mechanicalError || s.cutterError || s.unrecoverableError || s.autoRecoverableError) +
           ", \"model_name\": " + (b.modelName ? jsonString(*b.modelName) : std::string("null")) +
           ", \"model_id\": " + byte(b.modelId) + ", \"bytes\": [" + byte(b.printer) + ", " + byte(b.offline) +
           ", " + byte(b.error) + ", " + byte(b.paper) + "]}";
}

} // namespace

std::string fleetLine(const FleetResult &r, std::size_t nameWidth) {
    std::string name = r.name;
    // The check protects long names: resize would cut a name longer than the column down to
    // nameWidth.
    if (name.size() < nameWidth)
        name.resize(nameWidth, ' ');
    std::string outcome = r.ok ? "ok" : "FAILED (" + std::to_string(r.exitCode) + " " + exitCodeWords(r.exitCode) + ")";
    std::string line = name + "  " + r.port + "  " + outcome + "  " + joined(r.words, ", ");
    // A printer whose job never started has no meaningful duration, so none is printed.
    if (r.started)
        line += "  " + seconds(r.seconds) + " s";
    if (r.attempts > 1)
        line += " (" + std::to_string(r.attempts) + " attempts)";
    return line;
}

std::string fleetSummary(const std::vector<FleetResult> &results, double total) {
    std::size_t ok = 0;
    // The map is ordered by exit code, which fixes the order of the causes: three results with
    // code 6 and two with code 1 read "2 port failure, 3 paper out".
    std::map<int, std::size_t> failures;
    for (const FleetResult &r : results)
        r.ok ? ++ok : ++failures[r.exitCode];
    std::string text = std::to_string(results.size()) + (results.size() == 1 ? " printer: " : " printers: ") +
                       std::to_string(ok) + " ok, " + std::to_string(results.size() - ok) + " failed";
    if (!failures.empty()) {
        std::vector<std::string> parts;
        for (const auto &[code, n] : failures)
            parts.push_back(std::to_string(n) + " " + exitCodeWords(code));
        text += " (" + joined(parts, ", ") + ")";
    }
    return text + " in " + seconds(total) + " s";
}

std::string fleetJson(const std::string &command, const std::vector<FleetResult> &results, double total) {
    std::string j = "{\"command\": " + jsonString(command) + ", \"printers\": [";
    // cancelled is a part of failed and not a third group: with 14 printers, 9 ok and 2 cancelled,
    // failed is 5 and includes those 2.
    std::size_t ok = 0, cancelled = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const FleetResult &r = results[i];
        ok += r.ok;
        cancelled += r.exitCode == kExitCancelled;
        // Each word is quoted before joining, so a comma inside a word stays within its JSON
        // string.
        std::vector<std::string> words;
        for (const std::string &w : r.words)
            words.push_back(jsonString(w));
        j += std::string(i ? ",\n  " : "\n  ") + "{\"name\": " + jsonString(r.name) + ", \"port\": " +
             jsonString(r.port) + ", \"ok\": " + (r.ok ? "true" : "false") +
             ", \"exit_code\": " + std::to_string(r.exitCode) + ", \"words\": [" + joined(words, ", ") +
             "], \"seconds\": " + seconds(r.seconds) + ", \"attempts\": " + std::to_string(r.attempts) +
             ", \"started\": " + (r.started ? "true" : "false");
        // The key is left out, not set to null, when no status was obtained, so readers must test
        // for its presence.
        if (r.status)
            j += ", \"status\": " + statusObject(*r.status);
        j += "}";
    }
    j += "\n], \"summary\": {\"printers\": " + std::to_string(results.size()) + ", \"ok\": " + std::to_string(ok) +
         ", \"failed\": " + std::to_string(results.size() - ok) + ", \"cancelled\": " + std::to_string(cancelled) +
         ", \"seconds\": " + seconds(total) + "}}\n";
    return j;
}

// Inside a quoted field a quote is doubled: a"b becomes "a""b". Text without special characters is
// returned unchanged.
std::string csvField(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Words are joined with "; " because a comma would force quotes around each field of several
// words.
std::string fleetCsv(const std::vector<FleetResult> &results) {
    std::string out = "name,port,ok,exit_code,words,seconds,attempts\n";
    for (const FleetResult &r : results)
        out += csvField(r.name) + "," + csvField(r.port) + "," + (r.ok ? "true" : "false") + "," +
               std::to_string(r.exitCode) + "," + csvField(joined(r.words, "; ")) + "," + seconds(r.seconds) +
               "," + std::to_string(r.attempts) + "\n";
    return out;
}

} // namespace qzcli
