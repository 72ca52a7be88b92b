#pragma once
// Job builders of the NV image page: print every defined NV bit image with its sample text,
// and clear the printer's NV bit images. They return bytes only; the handlers send them.
#include "jobs/bytes.h"

namespace jobs::nvimage {

// The printer numbers at most this many NV bit images (FS p takes the number in one byte).
inline constexpr int maxImages = 255;

// One sample block per image, for images 1..listed (1 when nothing is listed; at most
// maxImages): centred FS p i 0, then the left/centre alignment sample lines.
Bytes printJob(int listed);

// FS q with one image of width 0 and height 0: leaves the printer without NV bit images.
Bytes clearJob();

} // namespace jobs::nvimage
