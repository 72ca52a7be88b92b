// Reads an FS q message (the bytes a logo definition sends) back into pictures of dots, so a
// preview shows exactly what the printer receives, and writes them as a PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzcli {

struct DotPicture {
    int width = 0;                  // dots across (8 * xL..xH)
    int height = 0;                 // dots down (8 * yL..yH)
    std::vector<std::uint8_t> dots; // row-major, 1 = black
};

// The images of an FS q message in order; nothing when the bytes are not one whole message.
std::optional<std::vector<DotPicture>> parseFsq(const std::string &message);

// One PNG (8-bit grey, white paper, black dots) with the pictures stacked top to bottom, 8
// white rows between them. Sets error and returns false when the file cannot be written.
bool writePreviewPng(const std::vector<DotPicture> &pictures, const std::string &path, std::string &error);

} // namespace qzcli
