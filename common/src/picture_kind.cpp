#include "qzcommon/picture_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace qz::common {
namespace {

// The file name's suffix after its last dot, in lower case ("" when the name has none).
std::string suffixOf(const std::string &path) {
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return {};
    std::string suffix = path.substr(dot + 1);
    for (char &c : suffix)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return suffix;
}

bool hasImageName(const std::string &path) {
    const std::string suffix = suffixOf(path);
    return suffix == "png" || suffix == "jpg" || suffix == "jpeg";
}

bool startsWith(std::string_view head, std::string_view signature) {
    return head.substr(0, signature.size()) == signature;
}

} // namespace

PictureKind pictureKindOf(std::string_view head, bool readable, const std::string &path) {
    if (!readable)
        return hasImageName(path) ? PictureKind::Image : PictureKind::Bmp;
    if (startsWith(head, "BM"))
        return PictureKind::Bmp;
    if (startsWith(head, "\x89P") || startsWith(head, "\xFF\xD8"))
        return PictureKind::Image;
    // Neither a BMP, a PNG nor a JPEG: a ".bmp" goes to the BMP rules, which report it as a BMP
    // they cannot read; anything else to the image conversion, which names what it is not.
    return suffixOf(path) == "bmp" ? PictureKind::Bmp : PictureKind::Image;
}

PictureKind pictureKindOf(const std::string &path) {
    char head[2] = {};
    ssize_t got = -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            got = ::pread(fd, head, sizeof head, 0);
        ::close(fd);
    }
    return pictureKindOf(std::string_view(head, got > 0 ? std::size_t(got) : 0), got >= 0, path);
}

} // namespace qz::common
