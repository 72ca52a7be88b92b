// The printer's real-time status bytes (DLE EOT 1 to 4) and model id in plain words, the
// exit code they stand for, and the JSON form of `qz status --json`.
#pragma once

#include "report.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzcli {

struct StatusBytes {
    std::optional<std::uint8_t> printer;  // DLE EOT 1
    std::optional<std::uint8_t> offline;  // DLE EOT 2: off-line causes
    std::optional<std::uint8_t> error;    // DLE EOT 3: error causes
    std::optional<std::uint8_t> paper;    // DLE EOT 4: roll paper sensors
    std::optional<std::uint8_t> modelId;  // GS I 1
    std::optional<std::string> modelName; // GS I 67
};

struct PrinterStatus {
    bool answered = false;
    bool online = false;
    bool coverOpen = false;
    bool paperNearEnd = false;
    bool paperEnd = false;
    bool drawerOpen = false;
    bool feedButton = false;
    bool waitingForRecovery = false;
    bool mechanicalError = false;
    bool cutterError = false;
    bool unrecoverableError = false;
    bool autoRecoverableError = false;
};

PrinterStatus decodeStatus(const StatusBytes &bytes);

// 0 ready; else the documented code for no answer, paper out, printer error, off line.
int statusExitCode(const PrinterStatus &s);

// One-word summary: "ready", "no answer", "paper out", "error", "offline".
std::string statusSummary(const PrinterStatus &s);

// The conditions that hold, in words ("online", "cover open", "paper near end", ...).
std::vector<std::string> statusWords(const PrinterStatus &s);

// The four status bytes labelled: "printer 16, off line 12, error 12, paper 12" (hex).
std::string statusBytesText(const StatusBytes &bytes);

// The plain-text report and the JSON object printed by `qz status`.
std::string statusText(const StatusBytes &bytes, const PrinterStatus &s);
std::string statusJson(const StatusBytes &bytes, const PrinterStatus &s, const std::string &port);

// The model name from a GS I 67 reply ("_" name NUL); nothing when the reply has no text.
std::optional<std::string> modelNameFromReply(const std::string &reply);

} // namespace qzcli
