/*
 * Gets pictures of dots from message bytes through the shared reader, and encodes stacked pictures
 * as one image that it writes to disk.
 */
#include "fsq_preview.h"

#include "qzcommon/dots_png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qzcli {
namespace {

constexpr std::uint32_t kGapRows = 8;

} // namespace

std::optional<std::vector<DotPicture>> parseFsq(const std::string &m) {
    return qz::common::dotsOfMessage(reinterpret_cast<const std::uint8_t *>(m.data()), m.size());
}

bool writePreviewPng(const std::vector<DotPicture> &pictures, const std::string &path, std::string &error) {
    const std::vector<std::uint8_t> png = qz::common::dotsPng(qz::common::stacked(pictures, kGapRows));
    if (png.empty()) {
        error = "cannot encode the preview";
        return false;
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    bool written = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    const int savedErrno = errno;
    // Closing flushes what stdio still holds, so a full disk may show only here; a failed close
    // therefore counts as a failed write.
    if (f && std::fclose(f) != 0)
        written = false;
    if (!written)
        error = std::string("cannot write the preview: ") + std::strerror(f ? errno : savedErrno);
    return written;
}

} // namespace qzcli
