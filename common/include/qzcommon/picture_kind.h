// Which conversion a logo file takes: the one rule of the command-line tool and the test
// utility. A BMP (its first bytes "BM") takes the classic BMP rules, a PNG or JPEG (by their
// first bytes) the image conversion; any other content goes by name: ".bmp" to the BMP rules,
// the rest to the image conversion, so each reports the file it cannot read. A file that cannot be read
// (missing, not a regular file) is told by its name: ".png", ".jpg" and ".jpeg" (any letter
// case) are images, every other name a BMP, so the conversion it takes names what is wrong
// with it. Nothing here waits: a FIFO or a device is never read.
#pragma once

#include <string>
#include <string_view>

namespace qz::common {

enum class PictureKind { Bmp, Image };

// By the file at path (opened without waiting, read only when it is a regular file).
PictureKind pictureKindOf(const std::string &path);

// By the first bytes a caller read from the file (readable false when it could not be read).
PictureKind pictureKindOf(std::string_view head, bool readable, const std::string &path);

} // namespace qz::common
