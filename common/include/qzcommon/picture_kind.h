// Which conversion a logo file takes: the one rule of the command-line tool and the test
// utility. A BMP (its first bytes "BM") takes the classic BMP rules, anything else the image
// conversion (PNG, JPEG, or a BMP the library reads as a picture). A file that cannot be read
// is told by its name: ".png", ".jpg" and ".jpeg" (any letter case) are images, every other
// name a BMP, so the conversion it takes names what is wrong with it.
#pragma once

#include <string>

namespace qz::common {

enum class PictureKind { Bmp, Image };

PictureKind pictureKindOf(const std::string &path);

} // namespace qz::common
