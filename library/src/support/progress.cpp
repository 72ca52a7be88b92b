/*
 * Passes progress figures to the callback held in the library state and turns its answer into go
 * on (zero, or no callback set) or stop (anything else), which pause obeys between its slices of
 * sleep.
 */
#include "support/progress.h"
#include "support/export_lock.h"

#include "platform/platform.h"
#include "qz4100.h"
#include "support/state.h"

#include <algorithm>
#include <limits>

namespace qz::progress {
namespace {

// Slices of the close pause between two reports: short enough that a cancel is felt at once.
constexpr std::uint32_t kPauseSliceMs = 100;

// Caps at 2147483647, so a larger count does not reach the callback as a negative number.
std::int32_t clamp32(std::uint64_t v) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

bool active() {
    return state().progress != nullptr;
}

bool report(std::int32_t stage, std::uint64_t done, std::int64_t total) {
    const LibraryState &s = state();
    if (!s.progress)
        return true;
    const std::int32_t shownTotal = total < 0 ? -1 : clamp32(static_cast<std::uint64_t>(total));
    return s.progress(stage, clamp32(done), shownTotal, s.progressContext) == 0;
}

bool pause(std::uint32_t ms) {
    Platform &p = platform();
    if (!active()) {
        p.sleepMs(ms);
        return true;
    }
    // For 250 ms it reports 0, 100 and 200 and sleeps 100, 100 and 50; the report of 250 after the
    // loop can still cancel.
    for (std::uint32_t slept = 0; slept < ms;) {
        if (!report(QZ_PROGRESS_CLOSING, slept, ms))
            return false;
        const std::uint32_t slice = std::min(kPauseSliceMs, ms - slept);
        p.sleepMs(slice);
        slept += slice;
    }
    return report(QZ_PROGRESS_CLOSING, ms, ms);
}

} // namespace qz::progress

extern "C" int32_t QZ_CALL qzSetProgress(QzProgressCallback callback, void *context) {
    qz::ExportLock lock;
    qz::state().progress = callback;
    qz::state().progressContext = callback ? context : nullptr;
    return 0;
}
