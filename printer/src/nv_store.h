#pragma once
// The NV bit images kept in a state folder, so that they survive a restart of the printer.
#include "interpreter.h"

#include <string>
#include <vector>

namespace vp {

// Loads the images saved in `dir` (none when there is no file yet). False with `error` set when
// the file is there but cannot be read or is damaged; `images` is then empty.
bool loadNvImages(const std::string &dir, std::vector<NvImage> &images, std::string &error);
// Saves the images, replacing the file in one step (a crash leaves the old or the new set).
bool saveNvImages(const std::string &dir, const std::vector<NvImage> &images, std::string &error);
// The default state folder: $XDG_DATA_HOME/qz-virtual-printer, else ~/.local/share/qz-virtual-printer.
std::string defaultStateDir();

} // namespace vp
