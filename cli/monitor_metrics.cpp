/*
 * Keeps the outcome of status polls and writes it out as Prometheus text. applyPoll folds one poll
 * result into the record the caller holds for that printer, and renderMetrics later turns a list
 * of such records and the counters into one document. Nothing is locked here, so a caller that
 * polls and serves on different threads has to keep the two from touching a record at once.
 * parseInterval stands apart and turns a written time span into milliseconds.
 */
#include "monitor_metrics.h"

#include <cstdio>

namespace qzcli {
namespace {

// 17 significant digits are enough to read back the same double. std::to_string would cut to six
// decimals. The longest result, with sign and exponent, is 24 characters and fits the buffer.
std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// value is a plain function pointer, so the lambdas in the table cannot capture anything.
struct Gauge {
    const char *name;
    const char *help;
    bool (*value)(const PrinterStatus &);
};

// renderMetrics walks this table, so a new state needs only a new row. escpos_offline is the
// reverse of the online field.
const Gauge kStateGauges[] = {
    {"escpos_paper_near_end", "1 when the paper roll is near its end (DLE EOT 4).",
     [](const PrinterStatus &s) { return s.paperNearEnd; }},
    {"escpos_paper_out", "1 when the paper has run out (DLE EOT 2 and 4).",
     [](const PrinterStatus &s) { return s.paperEnd; }},
    {"escpos_cover_open", "1 when the cover is open (DLE EOT 2).", [](const PrinterStatus &s) { return s.coverOpen; }},
    {"escpos_drawer_open", "1 when the cash drawer is open (DLE EOT 1, drawer kick connector).",
     [](const PrinterStatus &s) { return s.drawerOpen; }},
    {"escpos_offline", "1 when the printer is off line (DLE EOT 1).", [](const PrinterStatus &s) { return !s.online; }},
    {"escpos_error", "1 when the printer reports an error: mechanical, cutter, unrecoverable or auto-recoverable "
                     "(DLE EOT 3).",
     [](const PrinterStatus &s) {
         // One flag is enough for a 1, so the gauge does not tell which error it is.
         return s.mechanicalError || s.cutterError || s.unrecoverableError || s.autoRecoverableError;
     }},
};

// help goes out unescaped, so it must hold no backslash or line end.
void header(std::string &out, const char *name, const char *type, const char *help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

} // namespace

// A bare quote would end the label early and spoil the line. The text a"b becomes a\"b, and a line
// end becomes the two characters \n.
std::string labelValue(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// After a poll without an answer the old status stays in the record, but up is false and
// renderMetrics leaves it out.
void applyPoll(PrinterMetrics &m, const FleetResult &r, double unixSeconds) {
    m.polled = true;
    m.lastPollUnixSeconds = unixSeconds;
    m.pollSeconds = r.seconds;
    // Having a status in the result is not enough: up follows the answered field of the decoded
    // one.
    const PrinterStatus s = r.status ? decodeStatus(*r.status) : PrinterStatus{};
    m.up = s.answered;
    if (m.up)
        m.status = s;
}

// A printer not polled yet has no sample of its own but is counted in escpos_exporter_printers.
std::string renderMetrics(const std::vector<PrinterMetrics> &printers, const MonitorCounters &c) {
    std::string out;
    auto labels = [](const PrinterMetrics &m) {
        return "{printer=\"" + labelValue(m.name) + "\",port=\"" + labelValue(m.port) + "\"}";
    };
    header(out, "escpos_up", "gauge", "1 when the printer answered the last status poll, else 0.");
    for (const PrinterMetrics &m : printers)
        if (m.polled)
            out += "escpos_up" + labels(m) + " " + (m.up ? "1" : "0") + "\n";
    // Gauges outside, printers inside: the format wants the samples of one metric together under
    // its header.
    for (const Gauge &g : kStateGauges) {
        header(out, g.name, "gauge", g.help);
        for (const PrinterMetrics &m : printers)
            if (m.polled && m.up)
                out += std::string(g.name) + labels(m) + " " + (g.value(m.status) ? "1" : "0") + "\n";
    }
    header(out, "escpos_last_poll_timestamp_seconds", "gauge",
           "When the last status poll of the printer ended, in seconds since 1970.");
    for (const PrinterMetrics &m : printers)
        if (m.polled)
            out += "escpos_last_poll_timestamp_seconds" + labels(m) + " " + number(m.lastPollUnixSeconds) + "\n";
    header(out, "escpos_poll_duration_seconds", "gauge", "How long the last status poll of the printer took.");
    for (const PrinterMetrics &m : printers)
        if (m.polled)
            out += "escpos_poll_duration_seconds" + labels(m) + " " + number(m.pollSeconds) + "\n";

    header(out, "escpos_exporter_printers", "gauge", "Printers this monitor polls.");
    out += "escpos_exporter_printers " + std::to_string(printers.size()) + "\n";
    header(out, "escpos_exporter_rounds_total", "counter", "Polling rounds finished.");
    out += "escpos_exporter_rounds_total " + std::to_string(c.rounds) + "\n";
    // One header serves both samples, which differ in their result label.
    header(out, "escpos_exporter_polls_total", "counter", "Printer status polls, by whether the printer answered.");
    out += "escpos_exporter_polls_total{result=\"up\"} " + std::to_string(c.pollsUp) + "\n";
    out += "escpos_exporter_polls_total{result=\"down\"} " + std::to_string(c.pollsDown) + "\n";
    header(out, "escpos_exporter_scrapes_total", "counter", "Requests for /metrics served.");
    out += "escpos_exporter_scrapes_total " + std::to_string(c.scrapes) + "\n";
    header(out, "escpos_exporter_round_duration_seconds", "gauge", "How long the last polling round took.");
    out += "escpos_exporter_round_duration_seconds " + number(c.lastRoundSeconds) + "\n";
    return out;
}

std::optional<int> parseInterval(const std::string &text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // Nine digits at most keep stoll and the products in range: 999999999 hours is about 3.6e15
    // ms. "-5s" has no leading digit and is refused.
    if (digits == 0 || digits > 9)
        return std::nullopt;
    const long long n = std::stoll(text.substr(0, digits));
    const std::string unit = text.substr(digits);
    long long ms = 0;
    if (unit == "ms")
        ms = n;
    else if (unit.empty() || unit == "s")
        ms = n * 1000;
    else if (unit == "m")
        ms = n * 60000;
    else if (unit == "h")
        ms = n * 3600000;
    else
        return std::nullopt;
    // Checked after conversion, so "24h" passes with 86400000 while "99ms" and "25h" do not. The
    // limit also makes the cast to int lossless.
    if (ms < 100 || ms > 86400000)
        return std::nullopt;
    return static_cast<int>(ms);
}

} // namespace qzcli
