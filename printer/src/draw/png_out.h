#pragma once
// A page of dots as a 1-bit greyscale PNG: white paper, black dots, one pixel a dot.
#include "dots.h"

#include <string>
#include <vector>

namespace vp {

// The PNG file's bytes; empty when the encoder fails.
std::vector<std::uint8_t> encodePng(const Dots &page);
// Writes the page to `path`; false (and `error` set) when it cannot.
bool writePng(const Dots &page, const std::string &path, std::string &error);

} // namespace vp
