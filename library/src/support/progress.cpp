#include "support/progress.h"

#include "platform/platform.h"
#include "qz4100.h"
#include "support/state.h"

#include <algorithm>
#include <limits>

namespace qz::progress {
namespace {

// Slices of the close pause between two reports: short enough that a cancel is felt at once.
constexpr std::uint32_t kPauseSliceMs = 100;

std::int32_t clamp32(std::uint32_t v) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

bool active() {
    return state().progress != nullptr;
}

bool report(std::int32_t stage, std::uint32_t done, std::uint32_t total) {
    const LibraryState &s = state();
    if (!s.progress)
        return true;
    return s.progress(stage, clamp32(done), clamp32(total), s.progressContext) == 0;
}

bool pause(std::uint32_t ms) {
    Platform &p = platform();
    if (!active()) {
        p.sleepMs(ms);
        return true;
    }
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
    qz::state().progress = callback;
    qz::state().progressContext = callback ? context : nullptr;
    return 0;
}
