// The NV image registration list shared by RegBitmap, qzRegImage and DefBitmap: how many
// entries it holds, the room of one path, and the results when a path does not fit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::bitmap {

// The registration list: 255 paths of at most 511 characters (a slot holds the zero too).
constexpr std::int32_t kMaxImages = 255;
constexpr std::size_t kPathSlotBytes = 512;
// Results of RegBitmap (and DefBitmap) when a path does not fit.
constexpr std::int32_t kListFull = 257;
constexpr std::int32_t kPathTooLong = 258;

} // namespace qz::bitmap
