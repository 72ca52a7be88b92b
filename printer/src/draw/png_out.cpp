#include "png_out.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <spng.h>

namespace vp {

namespace {

// Rows of 8 dots a byte, most significant bit leftmost, 1 = white (greyscale 1-bit). Eight dots
// at a time without a branch: this runs over every dot of every page.
std::vector<std::uint8_t> packRows(const Dots &page) {
    static_assert(std::endian::native == std::endian::little, "dots are gathered from little-endian words");
    const std::size_t width = std::size_t(page.width), stride = (width + 7) / 8, whole = width / 8;
    std::vector<std::uint8_t> packed(stride * std::size_t(page.height));
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t *src = page.row(y);
        std::uint8_t *dst = packed.data() + stride * std::size_t(y);
        for (std::size_t i = 0; i < whole; ++i, src += 8) {
            std::uint64_t v;
            std::memcpy(&v, src, 8);
            // The top bit of each byte set when that dot is inked, as 0 or 1 in its lowest bit;
            // the multiplication gathers dot k (byte k, little-endian) into bit 7 - k of the
            // top byte, every partial product at its own bit so nothing carries.
            const std::uint64_t inked =
                ((((v & 0x7f7f7f7f7f7f7f7full) + 0x7f7f7f7f7f7f7f7full) | v) & 0x8080808080808080ull) >> 7;
            dst[i] = std::uint8_t(~((inked * 0x8040201008040201ull) >> 56));
        }
        if (whole < stride) {
            unsigned black = 0;
            for (std::size_t k = 0; k < width % 8; ++k)
                black |= unsigned(src[k] != 0) << (7 - k);
            dst[whole] = std::uint8_t(~black);
        }
    }
    return packed;
}

} // namespace

std::vector<std::uint8_t> encodePng(const Dots &page) {
    if (page.empty())
        return {};
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx)
        return {};
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Rows of 1-bit dots compress best unfiltered; trying every filter on every row only
    // costs time.
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(page.width);
    ihdr.height = std::uint32_t(page.height);
    ihdr.bit_depth = 1;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    spng_set_ihdr(ctx.get(), &ihdr);
    const auto packed = packRows(page);
    if (spng_encode_image(ctx.get(), packed.data(), packed.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return {};
    std::size_t size = 0;
    int err = 0;
    void *buf = spng_get_png_buffer(ctx.get(), &size, &err);
    if (!buf || err)
        return {};
    std::vector<std::uint8_t> out(static_cast<std::uint8_t *>(buf), static_cast<std::uint8_t *>(buf) + size);
    std::free(buf);
    return out;
}

bool writePng(const Dots &page, const std::string &path, std::string &error) {
    const auto bytes = encodePng(page);
    if (bytes.empty()) {
        error = "cannot encode a " + std::to_string(page.width) + "x" + std::to_string(page.height) + " page";
        return false;
    }
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace vp
