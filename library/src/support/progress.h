// The caller's progress callback: told after every chunk a send writes and during the pause
// before a TCP close, and able to cancel the job. Process-wide like the rest of the library's
// settings; nothing changes on the wire whether a callback is registered or not.
#pragma once

#include <cstdint>

namespace qz::progress {

// Whether a callback is registered.
bool active();

// Reports `done` of `total` for the stage (each held at 2^31 - 1; a negative total, a length
// not known, as -1); false when the callback asks to cancel.
bool report(std::int32_t stage, std::uint64_t done, std::int64_t total);

// Sleeps ms, reporting the close stage in slices when a callback is registered. False when
// the callback cancelled the rest of the pause.
bool pause(std::uint32_t ms);

} // namespace qz::progress
