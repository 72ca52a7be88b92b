// Decoding of logo files held in memory into grey pictures: PNG through libspng, JPEG through
// libjpeg-turbo, BMP through the library's own reader. A file's stated size is checked against
// the limits before any picture memory is allocated; the decoders' own limits (PNG chunk sizes
// and the memory ancillary chunks may take, JPEG progressive scans) keep hostile files small.
#pragma once

#include "image/image_pipeline.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::image {

// The export's result codes (qz_image_result).
enum class Result : std::int32_t {
    Ok = 0,
    CannotOpen = 2,
    NoMemory = 3,
    Unsupported = 6,
    Corrupt = 8,
    BadArguments = 9,
    TooLarge = 10,
    BufferSmall = 11,
};

enum class Kind { Png, Jpeg, Bmp, Unknown };

// The kind of a file by its first bytes.
Kind kindOf(const std::uint8_t *data, std::size_t size);

// Whether a picture of this size may be decoded: at most QZ_IMAGE_MAX_PIXELS pixels and no side
// above QZ_IMAGE_MAX_SIDE (and neither side 0).
bool sizeAllowed(std::uint64_t width, std::uint64_t height);

// Where a PNG's rows are converted (to grey, scaled, dithered): on the decoding thread, on a
// second thread while later rows decode, or on a second thread only when the picture is large
// enough to gain from it. The result is the same byte for byte.
enum class Threads { One, Two, BySize };

// Decodes a PNG, JPEG or BMP file into grey levels, scaled down to at most maxWidth dots wide
// (0: no scaling). Unsupported for other files or kinds the decoder refuses; TooLarge, before
// anything is allocated for the picture, when its header claims more than the limits; Corrupt
// when the file cannot be read to its end.
Result decodeGrey(const std::uint8_t *data, std::size_t size, std::uint32_t maxWidth, GreyPicture &out,
                  Threads threads = Threads::BySize);

// How grey levels become dots (dither()).
struct Dithering {
    Dither method;
    std::uint8_t threshold;
};

// The dots of a file's picture: decodeGrey then dither(), with the same results and refusals; a
// PNG's rows are dithered as they are decoded and scaled.
Result decodeDots(const std::uint8_t *data, std::size_t size, std::uint32_t maxWidth, Dithering dithering,
                  GreyPicture &out, Threads threads = Threads::BySize);

// DefBitmap's own block of a BMP file held in memory (the darkness threshold given), refused
// with the same limits.
Result classicBlock(const std::uint8_t *data, std::size_t size, std::uint8_t threshold,
                    std::vector<std::uint8_t> &block);

} // namespace qz::image
