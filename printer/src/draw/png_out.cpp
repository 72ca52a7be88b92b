#include "png_out.h"

#include <cstdio>
#include <memory>
#include <spng.h>

namespace vp {

namespace {

// Rows of 8 dots a byte, most significant bit leftmost, 1 = white (greyscale 1-bit).
std::vector<std::uint8_t> packRows(const Dots &page) {
    const std::size_t stride = (std::size_t(page.width) + 7) / 8;
    std::vector<std::uint8_t> packed(stride * std::size_t(page.height), 0xff);
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t *src = page.row(y);
        std::uint8_t *dst = packed.data() + stride * std::size_t(y);
        for (int x = 0; x < page.width; ++x)
            if (src[x])
                dst[x >> 3] &= std::uint8_t(~(0x80u >> (x & 7)));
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
