/*
 * Packs the dots, one byte each, into rows of 1-bit samples and has libspng encode them into a PNG
 * in memory. A failed step that is checked ends in an empty vector, so callers need to test only
 * for that.
 */
#include "qzcommon/dots_png.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace qz::common {
namespace {

// Frees the context on each return path, early ones included.
struct SpngFree {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

} // namespace

std::vector<std::uint8_t> dotsPng(const DotPicture &picture) {
    const std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        return {};
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = picture.width;
    ihdr.height = picture.height;
    ihdr.bit_depth = 1;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    // A picture with a side of 0 is refused here, before any dots are read.
    if (spng_set_ihdr(ctx.get(), &ihdr) != SPNG_OK)
        return {};
    // Grey samples of 1 bit: 0 black, 1 white, eight to a byte from the most significant bit.
    const std::size_t rowBytes = (std::size_t(picture.width) + 7) / 8;
    // Zero bits are black, so the loop sets bits only for white dots. A row 9 dots wide takes (9 +
    // 7) / 8 = 2 bytes.
    std::vector<std::uint8_t> packed(rowBytes * picture.height, 0);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x)
            if (!picture.dots[std::size_t(y) * picture.width + x])
                packed[y * rowBytes + x / 8] |= std::uint8_t(0x80 >> (x % 8));
    if (spng_encode_image(ctx.get(), packed.data(), packed.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) !=
        SPNG_OK)
        return {};
    std::size_t length = 0;
    int error = 0;
    // The buffer now belongs to the caller and comes from malloc, hence the copy and the free.
    std::uint8_t *png = static_cast<std::uint8_t *>(spng_get_png_buffer(ctx.get(), &length, &error));
    if (!png || error != SPNG_OK) {
        std::free(png);
        return {};
    }
    std::vector<std::uint8_t> bytes(png, png + length);
    std::free(png);
    return bytes;
}

} // namespace qz::common
