// Pages as 1-bit PNG files: decoded again, every dot is where it was, for widths that are and
// are not whole bytes and for any non-zero dot value.
#include "draw/png_out.h"

#include <gtest/gtest.h>

#include <spng.h>

#include <memory>

namespace {

vp::Dots decode(const std::vector<std::uint8_t> &png) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_png_buffer(ctx.get(), png.data(), png.size());
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0 || ihdr.bit_depth != 1)
        return {};
    std::size_t size = 0;
    spng_decoded_image_size(ctx.get(), SPNG_FMT_G8, &size);
    std::vector<std::uint8_t> grey(size);
    if (spng_decode_image(ctx.get(), grey.data(), size, SPNG_FMT_G8, 0) != 0)
        return {};
    vp::Dots d(int(ihdr.width), int(ihdr.height));
    for (std::size_t i = 0; i < grey.size(); ++i)
        d.data[i] = grey[i] < 128 ? 1 : 0;
    return d;
}

class PngPage : public ::testing::TestWithParam<int> {};

TEST_P(PngPage, DecodesToTheSameDots) {
    const int width = GetParam();
    vp::Dots page(width, 7);
    for (std::size_t i = 0; i < page.data.size(); ++i)
        page.data[i] = (i * 2654435761u >> 13) % 3 == 0 ? std::uint8_t(1 + i % 255) : 0; // any non-zero is ink
    const vp::Dots back = decode(vp::encodePng(page));
    ASSERT_EQ(back.width, width);
    ASSERT_EQ(back.height, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(back.at(x, y), page.at(x, y) ? 1 : 0) << "dot " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Widths, PngPage, ::testing::Values(1, 7, 8, 9, 63, 64, 65, 384, 577));

} // namespace
