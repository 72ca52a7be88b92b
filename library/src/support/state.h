// All of the library's process-wide state. Plain statics: the library is single-threaded by
// contract, one export call at a time.
#pragma once

#include "qz4100.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qz {

// One entry of the registration list: a BMP path that DefBitmap converts when it defines (block
// empty), or the FS q image block of an image file, converted when it was registered.
struct RegisteredImage {
    std::string path;
    std::vector<std::uint8_t> block;
    bool converted() const { return !block.empty(); }
};

struct LibraryState {
    // "vid_<vendor>&pid_<product>": the USB printer the first probe looks for (setModel).
    std::string usbMatch;
    // The label of the last USB probe (getModel).
    std::string modelLabel;
    // BMP pixels darker than this print black (setColor).
    std::uint8_t darknessThreshold = 143;
    // The registration list, in order: BMP paths RegBitmap registered and image blocks
    // qzRegImage converted; DefBitmap defines them all and clears the list.
    std::vector<RegisteredImage> bitmapPaths;
    // The diagnostic log while an export call has it open, and how deeply it is opened.
    std::FILE *logStream = nullptr;
    int logDepth = 0;
    // The caller's progress callback for sends (qzSetProgress) and its context.
    QzProgressCallback progress = nullptr;
    void *progressContext = nullptr;
};

LibraryState &state();

// The match string of a product id: "vid_" + the build's vendor id + "&pid_" + productId.
std::string usbMatchFor(const char *productId);

} // namespace qz
