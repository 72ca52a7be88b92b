#include "fsq_preview.h"

#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qzcli {
namespace {

constexpr int kGapRows = 8;

std::uint8_t byteAt(const std::string &s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
}

// Column order: column by column from the left, each column yBytes bytes from the top, the
// most significant bit the topmost dot.
DotPicture columnsToRows(const std::string &m, std::size_t at, int xBytes, int yBytes) {
    DotPicture p;
    p.width = 8 * xBytes;
    p.height = 8 * yBytes;
    p.dots.assign(static_cast<std::size_t>(p.width) * p.height, 0);
    for (int c = 0; c < p.width; ++c)
        for (int j = 0; j < yBytes; ++j) {
            const std::uint8_t b = byteAt(m, at + static_cast<std::size_t>(c) * yBytes + j);
            for (int t = 0; t < 8; ++t)
                if (b & (0x80 >> t))
                    p.dots[static_cast<std::size_t>(8 * j + t) * p.width + c] = 1;
        }
    return p;
}

} // namespace

std::optional<std::vector<DotPicture>> parseFsq(const std::string &m) {
    if (m.size() < 3 || byteAt(m, 0) != 0x1c || m[1] != 'q')
        return std::nullopt;
    const int count = byteAt(m, 2);
    std::vector<DotPicture> pictures;
    std::size_t at = 3;
    for (int i = 0; i < count; ++i) {
        if (at + 4 > m.size())
            return std::nullopt;
        const int x = byteAt(m, at) | byteAt(m, at + 1) << 8;
        const int y = byteAt(m, at + 2) | byteAt(m, at + 3) << 8;
        at += 4;
        const std::size_t size = static_cast<std::size_t>(x) * y * 8;
        if (m.size() - at < size)
            return std::nullopt;
        pictures.push_back(columnsToRows(m, at, x, y));
        at += size;
    }
    if (at != m.size())
        return std::nullopt;
    return pictures;
}

bool writePreviewPng(const std::vector<DotPicture> &pictures, const std::string &path, std::string &error) {
    int width = 1, height = 0;
    for (const DotPicture &p : pictures) {
        width = std::max(width, p.width);
        height += p.height + (height ? kGapRows : 0);
    }
    height = std::max(height, 1);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height, 255);
    int top = 0;
    for (const DotPicture &p : pictures) {
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.dots[static_cast<std::size_t>(y) * p.width + x])
                    grey[static_cast<std::size_t>(top + y) * width + x] = 0;
        top += p.height + kGapRows;
    }

    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    int rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (!rc)
        rc = spng_encode_image(ctx.get(), grey.data(), grey.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t length = 0;
    void *png = rc ? nullptr : spng_get_png_buffer(ctx.get(), &length, &rc);
    if (!png) {
        error = std::string("cannot encode the preview: ") + spng_strerror(rc);
        return false;
    }
    std::unique_ptr<void, decltype(&std::free)> owned(png, std::free);
    FILE *f = std::fopen(path.c_str(), "wb");
    bool written = f && std::fwrite(png, 1, length, f) == length;
    const int savedErrno = errno;
    if (f && std::fclose(f) != 0)
        written = false;
    if (!written)
        error = std::string("cannot write the preview: ") + std::strerror(f ? errno : savedErrno);
    return written;
}

} // namespace qzcli
