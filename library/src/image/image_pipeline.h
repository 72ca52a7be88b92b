// The logo conversion of image files after decoding, as small pure steps: colours to grey levels,
// scaling down by area averaging, reduction to black and white dots by one of four methods, and
// the FS q image block of the dots in the same layout as the BMP conversion (bmp/block_layout.h).
//
// A grey picture holds one byte a pixel, 0 black to 255 white, the top row first. After
// dithering the same bytes hold dot flags: 1 black, 0 white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::image {

struct GreyPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // width * height
};

// Grey levels of a row of R, G, B pixels.
void greyOfRgb(const std::uint8_t *rgb, std::uint32_t width, std::uint8_t *grey);

// Grey levels of a row of R, G, B, A pixels (straight alpha laid over white).
void greyOfRgba(const std::uint8_t *rgba, std::uint32_t width, std::uint8_t *grey);

// The size a width x height picture takes when it is scaled down to at most maxWidth dots wide
// (maxWidth 0, or a picture no wider: unchanged), aspect kept, the height rounded to nearest and
// at least 1.
void scaledSize(std::uint32_t width, std::uint32_t height, std::uint32_t maxWidth, std::uint32_t &outWidth,
                std::uint32_t &outHeight);

// Takes a picture's rows top to bottom and builds the picture scaled to outWidth x outHeight (no
// larger than the source) by area averaging: every output pixel is the mean of the source area
// it covers, partly covered source pixels counting by the part they cover, rounded to nearest.
// Exact integer sums; the memory it keeps is one output row of sums.
class AreaScaler {
public:
    AreaScaler(std::uint32_t width, std::uint32_t height, GreyPicture &out);
    void addRow(const std::uint8_t *row);
    // The output rows complete so far (top rows first).
    std::uint32_t rowsDone() const { return m_outRow; }

private:
    void finishRow();
    std::uint32_t m_width, m_height;
    GreyPicture &m_out;
    std::vector<std::uint32_t> m_rowSums; // one source row averaged across: value * m_width
    std::vector<std::uint64_t> m_sums;    // the output row being built: value * m_width * m_height
    std::uint32_t m_sourceRow = 0;
    std::uint32_t m_outRow = 0;
};

enum class Dither { FloydSteinberg = 0, Atkinson = 1, Bayer = 2, Threshold = 3 };

// Replaces the grey levels by dot flags. Every method prints a level below 128 as black where it
// decides pixel by pixel (Floyd-Steinberg and Atkinson pass the error on, left to right, row by
// row); Bayer compares with an 8 x 8 ordered matrix of thresholds 2, 6, ..., 254; Threshold prints
// black exactly the levels below `threshold`.
void dither(GreyPicture &picture, Dither method, std::uint8_t threshold);

// The same dithering a row at a time, top row first: what dither() gives a whole picture, for
// rows that arrive one by one. The memory it keeps is at most three rows of errors.
class Ditherer {
public:
    Ditherer(std::uint32_t width, Dither method, std::uint8_t threshold);
    // Replaces the grey levels of the next row (width bytes) by its dot flags.
    void addRow(std::uint8_t *row);

private:
    void floydSteinbergRow(std::uint8_t *row);
    void atkinsonRow(std::uint8_t *row);
    void bayerRow(std::uint8_t *row) const;
    void thresholdRow(std::uint8_t *row) const;
    std::uint32_t m_width;
    Dither m_method;
    std::uint8_t m_threshold;
    std::uint32_t m_row = 0;
    std::vector<int> m_errors;
};

// The FS q image block of a picture of dot flags: xL xH yL yH, then the columns, the picture at
// the bottom of its 8*X by 8*Y area, blank columns right of it. X and Y must fit 16 bits.
std::vector<std::uint8_t> blockOf(const GreyPicture &dots);

} // namespace qz::image
