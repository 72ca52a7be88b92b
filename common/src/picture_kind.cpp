#include "qzcommon/picture_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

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

PictureKind pictureKindOf(std::string_view head, bool readable, const std::string &path) {
    if (!readable)
        return hasImageName(path) ? PictureKind::Image : PictureKind::Bmp;
    return head.size() >= 2 && head[0] == 'B' && head[1] == 'M' ? PictureKind::Bmp : PictureKind::Image;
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
