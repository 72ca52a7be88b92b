// The library's process-wide settings. Plain statics: the library is single-threaded by
// contract, one export call at a time.
#pragma once

#include <cstdint>
#include <string>

namespace qz {

struct LibraryState {
    // "vid_<vendor>&pid_<product>": the USB printer the first probe looks for (setModel).
    std::string usbMatch;
    // The label of the last USB probe (getModel).
    std::string modelLabel;
    // BMP pixels darker than this print black (setColor).
    std::uint8_t darknessThreshold = 143;
};

LibraryState &state();

// The match string of a product id: "vid_" + the build's vendor id + "&pid_" + productId.
std::string usbMatchFor(const char *productId);

} // namespace qz
