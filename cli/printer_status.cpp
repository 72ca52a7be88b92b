/*
 * Turns a printer's raw answers into flags, and the flags into an exit code, a one-word summary, a
 * word list, a text report and a JSON object. Data runs one way: decodeStatus reads the optional
 * bytes, statusExitCode ranks the resulting flags, and statusSummary takes its word from that
 * code, so the two cannot disagree. statusText and statusJson take both the bytes and the flags,
 * which must come from the same decodeStatus call. Nothing is kept between calls.
 */
#include "printer_status.h"

#include "exit_codes.h"

#include <cstdio>

namespace qzcli {
namespace {

// A missing byte reads as all bits clear, so it raises no condition. A caller that negates the
// result must first know that the byte is there.
bool bit(const std::optional<std::uint8_t> &b, int n) {
    return b && (*b >> n & 1);
}

std::string hexByte(const std::optional<std::uint8_t> &b) {
    if (!b)
        return "--";
    char text[4];
    std::snprintf(text, sizeof text, "%02x", *b);
    return text;
}

// Decimal, as JSON has no hex numbers: 0x12 becomes 18, and a missing byte becomes null rather
// than 0.
std::string jsonByte(const std::optional<std::uint8_t> &b) {
    return b ? std::to_string(*b) : "null";
}

} // namespace

std::string jsonString(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

PrinterStatus decodeStatus(const StatusBytes &b) {
    PrinterStatus s;
    // The first answer decides: without it the other bytes are ignored and the flags keep their
    // false defaults, online included.
    s.answered = b.printer.has_value();
    if (!s.answered)
        return s;
    // DLE EOT 1: bit 2 is the drawer connector (set: drawer closed, the kit's reading),
    // bit 3 off line, bit 5 waiting for on-line recovery, bit 6 feed button pressed.
    s.online = !bit(b.printer, 3);
    // For example 0x16 (0001 0110) has bit 2 set and bit 3 clear: on line, drawer closed. 0x12 has
    // both clear: on line, drawer open.
    s.drawerOpen = !bit(b.printer, 2);
    s.waitingForRecovery = bit(b.printer, 5);
    s.feedButton = bit(b.printer, 6);
    // DLE EOT 2: bit 2 cover open, bit 5 printing stopped at paper end, bit 6 error.
    s.coverOpen = bit(b.offline, 2);
    s.paperEnd = bit(b.offline, 5);
    // DLE EOT 3: bit 2 mechanical, bit 3 auto-cutter, bit 5 unrecoverable, bit 6 auto-recoverable.
    s.mechanicalError = bit(b.error, 2);
    s.cutterError = bit(b.error, 3);
    s.unrecoverableError = bit(b.error, 5);
    s.autoRecoverableError = bit(b.error, 6);
    // DLE EOT 4: bits 2-3 paper near end, bits 5-6 paper end.
    s.paperNearEnd = bit(b.paper, 2) || bit(b.paper, 3);
    // Either answer can report the paper end, so a flag already set from DLE EOT 2 survives a
    // missing or clear sensor byte.
    s.paperEnd = s.paperEnd || bit(b.paper, 5) || bit(b.paper, 6);
    return s;
}

// The first match wins, so the order of the tests is the ranking: a printer that is off line with
// its paper out gives the paper code. Near-end paper, an open drawer, the feed button and waiting
// for recovery leave the code alone.
int statusExitCode(const PrinterStatus &s) {
    if (!s.answered)
        return kExitNoAnswer;
    if (s.paperEnd)
        return kExitPaperOut;
    if (s.mechanicalError || s.cutterError || s.unrecoverableError || s.autoRecoverableError)
        return kExitPrinterError;
    if (!s.online || s.coverOpen)
        return kExitOffline;
    return kExitOk;
}

std::string statusSummary(const PrinterStatus &s) {
    switch (statusExitCode(s)) {
    case kExitOk:
        return "ready";
    case kExitNoAnswer:
        return "no answer";
    case kExitPaperOut:
        return "paper out";
    case kExitPrinterError:
        return "error";
    default:
        return "offline";
    }
}

std::vector<std::string> statusWords(const PrinterStatus &s) {
    if (!s.answered)
        return {"no answer"};
    std::vector<std::string> w{s.online ? "online" : "offline"};
    // Near end is dropped once the paper has ended, as both can be set at once: a paper byte of
    // 0x7e gives just "paper end".
    const std::pair<bool, const char *> conditions[] = {
        {s.coverOpen, "cover open"},
        {s.paperEnd, "paper end"},
        {s.paperNearEnd && !s.paperEnd, "paper near end"},
        {s.drawerOpen, "drawer open"},
        {s.mechanicalError, "mechanical error"},
        {s.cutterError, "cutter error"},
        {s.unrecoverableError, "unrecoverable error"},
        {s.autoRecoverableError, "auto-recoverable error"},
        {s.waitingForRecovery, "waiting for on-line recovery"},
        {s.feedButton, "feed button pressed"},
    };
    for (const auto &[holds, word] : conditions)
        if (holds)
            w.emplace_back(word);
    return w;
}

std::string statusText(const StatusBytes &b, const PrinterStatus &s) {
    std::string words;
    for (const std::string &w : statusWords(s))
        words += (words.empty() ? "" : ", ") + w;
    std::string text = statusSummary(s) + ": " + words + "\n";
    if (!s.answered)
        return text;
    if (b.modelName || b.modelId) {
        text += "model: " + (b.modelName ? *b.modelName : std::string("unknown"));
        if (b.modelId)
            text += " (model id " + std::to_string(*b.modelId) + ")";
        text += "\n";
    }
    text += "status bytes: " + hexByte(b.printer) + " " + hexByte(b.offline) + " " + hexByte(b.error) + " " +
            hexByte(b.paper) + "\n";
    return text;
}

std::string statusJson(const StatusBytes &b, const PrinterStatus &s, const std::string &port) {
    auto flag = [](bool v) { return v ? "true" : "false"; };
    std::string words;
    for (const std::string &w : statusWords(s))
        words += (words.empty() ? "" : ", ") + jsonString(w);
    std::string j = "{\"port\": " + jsonString(port) + ", \"status\": " + jsonString(statusSummary(s)) +
                    ", \"exit_code\": " + std::to_string(statusExitCode(s)) +
                    ", \"answered\": " + flag(s.answered);
    // Without an answer these keys are left out, so a reader can tell "not known" from false.
    if (s.answered) {
        j += std::string(", \"online\": ") + flag(s.online) + ", \"cover_open\": " + flag(s.coverOpen) +
             ", \"paper_near_end\": " + flag(s.paperNearEnd) + ", \"paper_end\": " + flag(s.paperEnd) +
             ", \"drawer_open\": " + flag(s.drawerOpen) +
             ", \"mechanical_error\": " + flag(s.mechanicalError) +
             ", \"cutter_error\": " + flag(s.cutterError) +
             ", \"unrecoverable_error\": " + flag(s.unrecoverableError) +
             ", \"auto_recoverable_error\": " + flag(s.autoRecoverableError) +
             ", \"waiting_for_recovery\": " + flag(s.waitingForRecovery) +
             ", \"feed_button\": " + flag(s.feedButton);
    }
    j += ", \"words\": [" + words + "]";
    j += ", \"model_name\": " + (b.modelName ? jsonString(*b.modelName) : std::string("null"));
    j += ", \"model_id\": " + jsonByte(b.modelId);
    j += ", \"bytes\": {\"printer\": " + jsonByte(b.printer) + ", \"offline\": " + jsonByte(b.offline) +
         ", \"error\": " + jsonByte(b.error) + ", \"paper\": " + jsonByte(b.paper) + "}}\n";
    return j;
}

std::optional<std::string> modelNameFromReply(const std::string &reply) {
    std::string text = reply;
    if (!text.empty() && text[0] == '_')
        text.erase(0, 1);
    // The cut must come before the replacement below, which would turn the NUL into '?' and keep
    // whatever follows it. "_ABC" NUL gives "ABC"; "_" NUL gives nothing.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace qzcli
