// All of the library's process-wide state. Plain statics: the library is single-threaded by
// contract, one export call at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qz {

struct LibraryState {
    // "vid_<vendor>&pid_<product>": the USB printer the first probe looks for (setModel).
    std::string usbMatch;
    // The label of the last USB probe (getModel).
    std::string modelLabel;
    // BMP pixels darker than this print black (setColor).
    std::uint8_t darknessThreshold = 143;
    // The BMP paths RegBitmap registered, in order; DefBitmap defines them and clears the list.
    std::vector<std::string> bitmapPaths;
    // The diagnostic log while an export call has it open, and how deeply it is opened.
    std::FILE *logStream = nullptr;
    int logDepth = 0;
};

LibraryState &state();

// The match string of a product id: "vid_" + the build's vendor id + "&pid_" + productId.
std::string usbMatchFor(const char *productId);

} // namespace qz
