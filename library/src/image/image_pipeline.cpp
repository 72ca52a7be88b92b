#include "image/image_pipeline.h"

#include "bmp/bmp_format.h"
#include "bmp/luminance.h"
#include "bmp/raster.h"

#include <algorithm>
#include <cstring>

namespace qz::image {

void greyOfRgb(const std::uint8_t *rgb, std::uint32_t width, std::uint8_t *grey) {
    for (std::uint32_t x = 0; x < width; ++x, rgb += 3)
        grey[x] = luminance(rgb[0], rgb[1], rgb[2]);
}

void greyOfRgba(const std::uint8_t *rgba, std::uint32_t width, std::uint8_t *grey) {
    for (std::uint32_t x = 0; x < width; ++x, rgba += 4) {
        const std::uint8_t level = luminance(rgba[0], rgba[1], rgba[2]);
        grey[x] = rgba[3] == 255 ? level : bitmap::overWhite(level, rgba[3]);
    }
}

void scaledSize(std::uint32_t width, std::uint32_t height, std::uint32_t maxWidth, std::uint32_t &outWidth,
                std::uint32_t &outHeight) {
    outWidth = width;
    outHeight = height;
    if (maxWidth == 0 || width <= maxWidth)
        return;
    outWidth = maxWidth;
    const std::uint64_t h = (std::uint64_t(height) * maxWidth + width / 2) / width;
    outHeight = std::uint32_t(std::clamp<std::uint64_t>(h, 1, height));
}

// Positions are counted in units that make both grids whole: a source pixel is outWidth units
// wide and an output pixel `width` units, so the overlap of the two is an exact integer.
AreaScaler::AreaScaler(std::uint32_t width, std::uint32_t height, GreyPicture &out)
    : m_width(width), m_height(height), m_out(out), m_rowSums(out.width), m_sums(out.width) {
    m_out.pixels.assign(std::size_t(out.width) * out.height, 255);
}

void AreaScaler::addRow(const std::uint8_t *row) {
    const std::uint32_t outWidth = m_out.width, outHeight = m_out.height;
    if (m_outRow >= outHeight)
        return;
    if (outWidth == m_width && outHeight == m_height) {
        std::memcpy(m_out.pixels.data() + std::size_t(m_outRow++) * outWidth, row, outWidth);
        return;
    }
    std::fill(m_rowSums.begin(), m_rowSums.end(), 0u);
    std::uint64_t pos = 0, boundary = m_width;
    std::uint32_t x = 0;
    for (std::uint32_t i = 0; i < m_width; ++i) {
        for (std::uint64_t left = outWidth; left > 0;) {
            const std::uint64_t take = std::min(left, boundary - pos);
            m_rowSums[x] += std::uint32_t(take * row[i]);
            pos += take;
            left -= take;
            if (pos == boundary) {
                ++x;
                boundary += m_width;
            }
        }
    }
    // This source row covers outHeight vertical units from sourceRow * outHeight on; output row
    // r covers m_height units from r * m_height on.
    std::uint64_t vpos = std::uint64_t(m_sourceRow++) * outHeight;
    for (std::uint64_t left = outHeight; left > 0 && m_outRow < outHeight;) {
        const std::uint64_t boundary = std::uint64_t(m_outRow + 1) * m_height;
        const std::uint64_t take = std::min(left, boundary - vpos);
        for (std::uint32_t k = 0; k < outWidth; ++k)
            m_sums[k] += take * m_rowSums[k];
        vpos += take;
        left -= take;
        if (vpos == boundary)
            finishRow();
    }
}

void AreaScaler::finishRow() {
    const std::uint64_t area = std::uint64_t(m_width) * m_height;
    std::uint8_t *out = m_out.pixels.data() + std::size_t(m_outRow) * m_out.width;
    for (std::uint32_t k = 0; k < m_out.width; ++k)
        out[k] = std::uint8_t((m_sums[k] + area / 2) / area);
    std::fill(m_sums.begin(), m_sums.end(), 0u);
    ++m_outRow;
}

namespace {

constexpr int kMiddle = 128;

constexpr std::uint8_t kBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

} // namespace

// Floyd-Steinberg keeps one row of errors plus a spare slot; Atkinson three rows with two pixels
// of margin each side; the others keep nothing.
Ditherer::Ditherer(std::uint32_t width, Dither method, std::uint8_t threshold)
    : m_width(width), m_method(method), m_threshold(threshold) {
    if (method == Dither::FloydSteinberg)
        m_errors.assign(std::size_t(width) + 1, 0);
    else if (method == Dither::Atkinson)
        m_errors.assign(3 * (std::size_t(width) + 4), 0);
}

void Ditherer::addRow(std::uint8_t *row) {
    switch (m_method) {
    case Dither::FloydSteinberg:
        floydSteinbergRow(row);
        break;
    case Dither::Atkinson:
        atkinsonRow(row);
        break;
    case Dither::Bayer:
        bayerRow(row);
        break;
    case Dither::Threshold:
        thresholdRow(row);
        break;
    }
    ++m_row;
}

// Floyd-Steinberg: 7/16 of a pixel's error to the right, 3/16, 5/16 and 1/16 to the three pixels
// below. Errors are kept as sixteenths in one row: errors[x] holds what row y - 1 passed to pixel
// x until pixel x of row y reads it, and is then free for what row y passes on to row y + 1, which
// is complete for x - 1 once pixel x is done (the right neighbour's 3/16 is the last part).
void Ditherer::floydSteinbergRow(std::uint8_t *row) {
    const std::uint32_t w = m_width;
    int *below = m_errors.data();
    int right = 0;   // 7/16 of the left neighbour's error
    int pending = 0; // what the pixel below-left has from the two pixels before this one
    int last = 0;    // the left neighbour's error
    for (std::uint32_t x = 0; x < w; ++x) {
        const int v = row[x] + ((below[x] + right + 8) >> 4);
        const bool black = v < kMiddle;
        const int e = black ? v : v - 255;
        row[x] = black;
        if (x > 0)
            below[x - 1] = pending + 3 * e;
        pending = last + 5 * e;
        last = e;
        right = 7 * e;
    }
    below[w - 1] = pending;
}

// Atkinson: 1/8 of the error to each of two pixels right, three below and one two rows below;
// the remaining quarter is dropped. Errors are kept as eighths in three rows that take turns:
// the row y % 3 is this row's, the next two the rows below.
void Ditherer::atkinsonRow(std::uint8_t *row) {
    const std::size_t span = std::size_t(m_width) + 4;
    int *base = m_errors.data();
    int *cur = base + (m_row % 3) * span + 2, *next = base + ((m_row + 1) % 3) * span + 2,
        *after = base + ((m_row + 2) % 3) * span + 2;
    for (std::uint32_t x = 0; x < m_width; ++x) {
        const int v = row[x] + ((cur[x] + 4) >> 3);
        const bool black = v < kMiddle;
        const int e = black ? v : v - 255;
        row[x] = black;
        cur[x + 1] += e;
        cur[x + 2] += e;
        next[int(x) - 1] += e;
        next[x] += e;
        next[x + 1] += e;
        after[x] += e;
    }
    std::fill(cur - 2, cur - 2 + span, 0);
}

void Ditherer::bayerRow(std::uint8_t *row) const {
    const std::uint8_t *m = kBayer8[m_row % 8];
    for (std::uint32_t x = 0; x < m_width; ++x)
        row[x] = row[x] < 4 * m[x % 8] + 2;
}

void Ditherer::thresholdRow(std::uint8_t *row) const {
    for (std::uint32_t x = 0; x < m_width; ++x)
        row[x] = row[x] < m_threshold;
}

void dither(GreyPicture &picture, Dither method, std::uint8_t level) {
    Ditherer ditherer(picture.width, method, level);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        ditherer.addRow(picture.pixels.data() + std::size_t(y) * picture.width);
}

std::vector<std::uint8_t> blockOf(const GreyPicture &dots) {
    const std::uint64_t X = (std::uint64_t(dots.width) + 7) / 8, Y = (std::uint64_t(dots.height) + 7) / 8;
    const std::size_t rows = std::size_t(8 * Y);
    std::vector<std::uint8_t> block(4 + std::size_t(8 * X * Y), 0);
    block[0] = std::uint8_t(X);
    block[1] = std::uint8_t(X >> 8);
    block[2] = std::uint8_t(Y);
    block[3] = std::uint8_t(Y >> 8);
    // The raster of the BMP conversion: raster row 0 is the bottom row of the picture, byte b of
    // raster row r at b * 8Y + r; rows at and above the height stay blank.
    std::uint8_t *raster = block.data() + 4;
    for (std::uint32_t y = 0; y < dots.height; ++y)
        bitmap::packFlags(dots.pixels.data() + std::size_t(y) * dots.width, dots.width,
                          raster + (dots.height - 1 - y), rows);
    std::vector<std::uint8_t> scratch(rows);
    bitmap::transposeColumns(raster, X, Y, scratch.data());
    return block;
}

} // namespace qz::image
