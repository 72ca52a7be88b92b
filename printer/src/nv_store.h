#pragma once
// The NV bit images kept in a state folder, so that they survive a restart of the printer.
#include "interpreter.h"

#include <string>
#include <vector>

namespace vp {

// Loads the images saved in `dir` (none when there is no file yet). False with `error` set when
// the file is there but cannot be read or is damaged (too short, cut inside an image, bytes
// after the last image); `images` is then empty.
bool loadNvImages(const std::string &dir, std::vector<NvImage> &images, std::string &error);
// Moves a damaged NV image file aside (nv-images.bin.damaged, or .damaged-2, -3... when that is
// taken) so that the next definition does not overwrite what may still be rescued. The new
// path, or empty with `error` set when it could not be moved.
std::string keepDamagedNvFile(const std::string &dir, std::string &error);
// Removes nv-images.bin.new, the half-written file of a definition that was killed before it
// replaced the old file. True when there was one.
bool removeStaleNvFile(const std::string &dir);
// Saves the images, replacing the file in one step (a crash leaves the old or the new set).
bool saveNvImages(const std::string &dir, const std::vector<NvImage> &images, std::string &error);
// The default state folder: $XDG_DATA_HOME/qz-virtual-printer, else ~/.local/share/qz-virtual-printer.
std::string defaultStateDir();

} // namespace vp
