// Fuzz target: the logo conversion of image files held in memory (PNG through libspng, JPEG
// through libjpeg-turbo, BMP through the library's reader), every dither method, the block
// layout and the preview. Anything the decoders refuse must be refused cleanly; anything they
// accept must give a picture within the limits whose block reads back as the same dots, and the
// same dots whether the rows are dithered as they arrive, on one thread or two, or afterwards.
#include "image/image_decode.h"
#include "image/image_pipeline.h"
#include "qz4100.h"
#include "qzcommon/dots_png.h"
#include "qzcommon/fsq_block.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace qz::image;

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The method, target width and threshold vary with the input's length.
    const Dither method = Dither(size % 4);
    const std::uint32_t widths[] = {0, 576, 384, 7};
    const std::uint32_t maxWidth = widths[(size / 4) % 4];
    const std::uint8_t threshold = std::uint8_t(size * 37);
    GreyPicture picture;
    const Result r = decodeGrey(data, size, maxWidth, picture, Threads::One);
    if (r == Result::Ok) {
        check(picture.width > 0 && picture.height > 0);
        check(picture.width <= QZ_IMAGE_MAX_SIDE && picture.height <= QZ_IMAGE_MAX_SIDE);
        check(maxWidth == 0 || picture.width <= maxWidth);
        check(picture.pixels.size() == std::size_t(picture.width) * picture.height);
        dither(picture, method, threshold);
        for (const std::uint8_t v : picture.pixels)
            check(v <= 1);
        const std::vector<std::uint8_t> block = blockOf(picture);
        qz::common::DotPicture dots;
        check(qz::common::dotsOfBlock(block.data(), block.size(), dots));
        // The block holds the picture at the bottom left of its area, blank elsewhere.
        const std::uint32_t top = dots.height - picture.height;
        for (std::uint32_t y = 0; y < dots.height; ++y)
            for (std::uint32_t x = 0; x < dots.width; ++x) {
                const bool inside = y >= top && x < picture.width;
                const std::uint8_t want =
                    inside ? picture.pixels[std::size_t(y - top) * picture.width + x] : std::uint8_t(0);
                check(dots.dots[std::size_t(y) * dots.width + x] == want);
            }
        if (dots.dots.size() <= (1u << 16))
            check(!qz::common::dotsPng(dots).empty());
    } else {
        check(r == Result::Unsupported || r == Result::Corrupt || r == Result::TooLarge ||
              r == Result::NoMemory);
    }
    // A PNG's dots made as its rows are decoded, on one thread and on two, are the whole grey
    // picture's dots, and a refusal is the same refusal (other kinds are dithered whole).
    for (const Threads threads : {Threads::One, Threads::Two}) {
        if (kindOf(data, size) != Kind::Png)
            break;
        GreyPicture dots;
        check(decodeDots(data, size, maxWidth, {method, threshold}, dots, threads) == r);
        check(r != Result::Ok || (dots.width == picture.width && dots.height == picture.height &&
                                  dots.pixels == picture.pixels));
    }
    std::vector<std::uint8_t> classic;
    const Result c = classicBlock(data, size, std::uint8_t(size * 11), classic);
    if (c == Result::Ok) {
        check(kindOf(data, size) == Kind::Bmp);
        // A BMP the classic conversion reads, the image conversion reads too (same checks).
        check(r == Result::Ok);
        qz::common::DotPicture dots;
        check(qz::common::dotsOfBlock(classic.data(), classic.size(), dots));
    }
    return 0;
}
