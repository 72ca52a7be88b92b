/*
 * Draws a one-line progress display on standard error and lets a signal end the running job.
 * startProgress resets the shared state, installs the signal handler and registers onProgress; the
 * library then calls onProgress, which passes a snapshot to progressLine and prints the text. The
 * handler just sets a flag, which onProgress turns into a cancel and interrupted() shows to the
 * rest of the program. progressLine uses none of the globals, so it can be called by itself.
 */
#include "progress_bar.h"

#include "qz4100.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

namespace qzcli {
namespace {

using Clock = std::chrono::steady_clock;

// Written from a signal handler, hence the type: other work there, such as printing, could break
// the code it interrupts.
volatile std::sig_atomic_t g_interrupted = 0;
bool g_draw = false;
bool g_drawn = false;
Clock::time_point g_start;
bool g_started = false;
bool g_tcp = false;
std::int64_t g_streamed = 0;

void onInterrupt(int) {
    g_interrupted = 1;
}

const char *duration(double seconds, char *buffer, std::size_t size) {
    // Rounding comes before the choice of format, so 59.6 seconds shows as 1m00s and not as 60s.
    const long s = std::lround(std::max(0.0, seconds));
    if (s >= 60)
        std::snprintf(buffer, size, "%ldm%02lds", s / 60, s % 60);
    else
        std::snprintf(buffer, size, "%lds", s);
    return buffer;
}

int32_t QZ_CALL onProgress(int32_t stage, int32_t done, int32_t total, void *) {
    // Tested before g_draw, so that an interrupt cancels the job even when no bar is drawn. A
    // nonzero return asks the library to stop.
    if (g_interrupted)
        return 1;
    if (!g_draw)
        return 0;
    if (stage == QZ_PROGRESS_SENDING && !g_started) {
        g_start = Clock::now();
        g_started = true;
    }
    ProgressMoment m{stage, done, total, std::chrono::duration<double>(Clock::now() - g_start).count(),
                     g_tcp};
    if (stage == QZ_PROGRESS_SENDING && total < 0)
        m.done = g_streamed;
    char line[160];
    const std::string_view text = progressLine(m, line, sizeof line);
    // The carriage return goes back to the start of the line and ESC[K clears what a longer
    // earlier text left behind.
    std::fprintf(stderr, "\r%.*s\x1b[K", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    g_drawn = true;
    return 0;
}

} // namespace

// The returned view points into buffer, so it lives no longer than that. size must be at least 1.
// snprintf returns the length the full text would have had, so the clamp keeps a cut text's view
// inside the buffer.
std::string_view progressLine(const ProgressMoment &m, char *buffer, std::size_t size) {
    constexpr int kBarWidth = 30;
    char left[32];
    if (m.stage == QZ_PROGRESS_CLOSING) {
        // In this stage done and total are milliseconds, not bytes: 1000 of 2500 leaves 1.5, shown
        // as 2s.
        const double pauseLeft = (m.total - m.done) / 1000.0;
        const int n =
            std::snprintf(buffer, size, "[%s] sent, waiting for the printer to take it: %s left",
                          std::string(kBarWidth, '#').c_str(), duration(pauseLeft, left, sizeof left));
        return {buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(size) - 1))};
    }
    if (m.total < 0) {
        const double rate = m.elapsedSeconds > 0 ? m.done / m.elapsedSeconds / 1e6 : 0.0;
        const int n = std::snprintf(buffer, size, "%lld bytes sent, %.1f MB/s (length not known)",
                                    static_cast<long long>(m.done), rate);
        return {buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(size) - 1))};
    }
    const double fraction = m.total > 0 ? static_cast<double>(m.done) / m.total : 1.0;
    // For example 175000 of 700000 bytes after 5 s over TCP: 7 of 30 cells (7.5 cut down), 25%, 15
    // s of sending left plus a 100 s pause, so 1m55s.
    const int filled = static_cast<int>(fraction * kBarWidth);
    // Time left: the rest at the rate so far, plus the close pause a TCP job still has.
    double remaining = m.done > 0 ? m.elapsedSeconds * (m.total - m.done) / m.done : 0.0;
    if (m.tcp)
        remaining += m.total / 7 / 1000.0;
    const bool known = m.done > 0 || m.total == 0;
    const std::string timeLeft = known ? duration(remaining, left, sizeof left) : "unknown";
    const int n =
        std::snprintf(buffer, size, "[%s%s] %lld/%lld bytes %3d%% time left %s", std::string(filled, '#').c_str(),
                      std::string(kBarWidth - filled, '.').c_str(), static_cast<long long>(m.done),
                      static_cast<long long>(m.total),
                      static_cast<int>(fraction * 100), timeLeft.c_str());
    return {buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(size) - 1))};
}

void startProgress(bool draw, bool tcp) {
    g_tcp = tcp;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocking wait returns so the job can end
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    g_draw = draw && ::isatty(STDERR_FILENO);
    g_drawn = false;
    g_started = false;
    g_streamed = 0;
    qzSetProgress(onProgress, nullptr);
}

void stopProgress() {
    // Unregistered first, so that no later report draws on the line just ended.
    qzSetProgress(nullptr, nullptr);
    if (g_drawn)
        std::fputc('\n', stderr);
    g_drawn = false;
}

bool interrupted() {
    return g_interrupted != 0;
}

void setStreamedBytes(std::int64_t bytes) {
    g_streamed = bytes;
}

} // namespace qzcli
