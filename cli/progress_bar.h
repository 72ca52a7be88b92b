// The progress bar on standard error (only when it is a terminal) and Ctrl-C: the library's
// progress callback draws the bar and cancels the job once Ctrl-C was pressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qzcli {

// Installs the Ctrl-C handler (no restart of interrupted calls) and, when draw is true and
// standard error is a terminal, the bar; registers the library's progress callback. tcp: the
// job ends with the TCP close pause, which the time left includes.
void startProgress(bool draw, bool tcp);

// Unregisters the callback and ends the bar's line.
void stopProgress();

// Whether Ctrl-C was pressed since startProgress.
bool interrupted();

// A job of unknown length (read as it is sent): the bytes handed to the library so far, which
// the bar shows in place of a share of the total.
void setStreamedBytes(std::int64_t bytes);

// The bar's text for a moment of the job (exposed for tests): bytes done of total, the
// percentage and the time left; during the TCP close pause the seconds left of the pause.
struct ProgressMoment {
    std::int32_t stage = 0;
    std::int64_t done = 0;
    std::int64_t total = 0;    // -1: not known (a stream); the bar shows bytes and rate
    double elapsedSeconds = 0; // since the first report of the sending stage
    bool tcp = false;          // a close pause of total/7 ms follows the sending
};
std::string_view progressLine(const ProgressMoment &m, char *buffer, std::size_t size);

} // namespace qzcli
