// Fuzz target: the conversion of one BMP file held in memory. Files that the library accepts are
// also converted by a plain pixel-by-pixel reading of the block layout's definition, and the
// two blocks must agree byte for byte; anything else must be refused without touching memory
// it does not own.
#include "bitmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace qz::bitmap;

bool darkPixel(const std::uint8_t *row, std::uint64_t x, std::uint16_t bpp, std::uint8_t paletteFirst,
               std::uint8_t threshold) {
    switch (bpp) {
    case 1: {
        const bool bit = row[x / 8] & (0x80 >> (x % 8));
        return paletteFirst == 0 ? !bit : bit;
    }
    case 4: {
        const unsigned index = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
        return index != 7 && index != 15;
    }
    default: {
        const std::uint8_t *p = row + x * (bpp / 8);
        const unsigned colours = bpp == 8 ? 1 : bpp == 16 ? 2 : 3;
        for (unsigned k = 0; k < colours; ++k)
            if (p[k] < threshold)
                return true;
        return false;
    }
    }
}

// The block of an accepted file, dot by dot: picture pixel (x, y), y from the top, is bit
// 0x80 >> ((y + P) % 8) of data byte x * Y + (y + P) / 8.
std::vector<std::uint8_t> referenceBlock(const std::uint8_t *file, const Header &h, std::uint8_t threshold) {
    const Geometry g = geometryOf(h);
    std::vector<std::uint8_t> block(g.blockSize, 0);
    block[0] = std::uint8_t(g.X);
    block[1] = std::uint8_t(g.X >> 8);
    block[2] = std::uint8_t(g.Y);
    block[3] = std::uint8_t(g.Y >> 8);
    const std::uint64_t P = 8 * g.Y - h.height, stride = g.rowBytes + g.padding;
    for (std::uint64_t y = 0; y < h.height; ++y) {
        const std::uint8_t *row = file + h.dataOffset + (h.height - 1 - y) * stride;
        for (std::uint64_t x = 0; x < h.width; ++x)
            if (darkPixel(row, x, h.bitsPerPixel, h.paletteFirst, threshold))
                block[4 + x * g.Y + (y + P) / 8] |= std::uint8_t(0x80 >> ((y + P) % 8));
    }
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Workspace ws; // kept between inputs, as one definition keeps it between files
    // The threshold varies with the input's length so that every comparison path is reached.
    const std::uint8_t threshold = std::uint8_t(size * 37 + 143);
    Header h;
    bool acceptable = false;
    if (size >= kHeaderBytes && data[0] == 'B' && data[1] == 'M') {
        h = parseHeader(data, size);
        acceptable =
            isSupportedDepth(h.bitsPerPixel) && h.width && h.height && checkLayout(h, size) == Status::Ok;
    }
    // Room for the block the header claims only when the checks say the data can fill it, as
    // DefBitmap does; otherwise just the four header bytes.
    const std::uint64_t capacity = acceptable ? geometryOf(h).blockSize : 4;
    std::vector<std::uint8_t> block(capacity, 0xA5);
    const Status s = convertBitmapMemory(data, size, block.data(), capacity, threshold, ws);
    if (s == Status::Ok) {
        if (!acceptable || block != referenceBlock(data, h, threshold))
            std::abort();
    } else if (acceptable && s != Status::NoMemory) {
        std::abort(); // refused a file that passed the checks
    }
    return 0;
}
