#include "qzcommon/picture_kind.h"

#include <cctype>
#include <fstream>

namespace qz::common {
namespace {

bool hasImageName(const std::string &path) {
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return false;
    std::string suffix = path.substr(dot + 1);
    for (char &c : suffix)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return suffix == "png" || suffix == "jpg" || suffix == "jpeg";
}

} // namespace

PictureKind pictureKindOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (in.is_open()) {
        char head[2] = {};
        in.read(head, 2);
        if (in.gcount() == 2)
            return head[0] == 'B' && head[1] == 'M' ? PictureKind::Bmp : PictureKind::Image;
        if (!in.bad() && in.eof())
            return PictureKind::Image; // shorter than two bytes: no BMP
    }
    return hasImageName(path) ? PictureKind::Image : PictureKind::Bmp;
}

} // namespace qz::common
