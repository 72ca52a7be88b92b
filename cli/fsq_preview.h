// Reads an FS q message (the bytes a logo definition sends) back into pictures of dots, so a
// preview shows exactly what the printer receives, and writes them as a PNG. The reading and
// the PNG writer are the kit's shared ones (qzcommon/).
#pragma once

#include "qzcommon/fsq_block.h"

#include <optional>
#include <string>
#include <vector>

namespace qzcli {

using DotPicture = qz::common::DotPicture;

// The images of an FS q message in order; nothing when the bytes are not one whole message.
std::optional<std::vector<DotPicture>> parseFsq(const std::string &message);

// One PNG (1-bit grey, white paper, black dots) with the pictures stacked top to bottom, 8
// white rows between them. Sets error and returns false when the file cannot be written.
bool writePreviewPng(const std::vector<DotPicture> &pictures, const std::string &path, std::string &error);

} // namespace qzcli
