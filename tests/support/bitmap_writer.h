// Writes BMP files for the tests, the benchmarks and the fuzz corpus generator, and decodes
// FS q image blocks back into pixels independently of the library's conversion.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bmptest {

using Bytes = std::vector<std::uint8_t>;

inline std::size_t rowBytes(std::uint32_t width, std::uint16_t bpp) {
    return std::size_t((std::uint64_t(width) * bpp + 7) / 8);
}

// An uncompressed BMP: a 14-byte file header, a 40-byte info header, the palette, then the
// rows bottom row first, each padded to a multiple of 4 bytes.
struct Bmp {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bpp = 24;
    Bytes palette;                // raw palette bytes (4 per entry)
    std::vector<Bytes> rows;      // top row first, rowBytes(width, bpp) pixel bytes each
    std::uint8_t paddingByte = 0; // what the padding bytes hold

    Bytes bytes() const {
        const std::size_t b = rowBytes(width, bpp), stride = (b + 3) / 4 * 4;
        const std::uint32_t offset = 54 + std::uint32_t(palette.size());
        Bytes out(offset, 0);
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out[at + i] = std::uint8_t(v >> (8 * i));
        };
        out[0] = 'B';
        out[1] = 'M';
        put32(2, std::uint32_t(offset + stride * rows.size()));
        put32(10, offset);
        put32(14, 40);
        put32(18, width);
        put32(22, height);
        out[26] = 1;
        out[28] = std::uint8_t(bpp);
        out[29] = std::uint8_t(bpp >> 8);
        put32(34, std::uint32_t(stride * rows.size()));
        std::copy(palette.begin(), palette.end(), out.begin() + 54);
        for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
            Bytes row = *r;
            row.resize(b);
            out.insert(out.end(), row.begin(), row.end());
            out.insert(out.end(), stride - b, paddingByte);
        }
        return out;
    }
};

// Any header kind, laid out byte by byte: a 12-byte OS/2 core header (16-bit width and height,
// no compression field) or a longer one (the 40-byte fields, then zeros up to headerSize, with
// `masks` written from offset 54 when the header holds them), then `afterHeader` (bit field masks
// of a 40-byte header), the palette and the pixel data as given.
struct RawBmp {
    std::uint32_t headerSize = 40;
    std::int32_t width = 0, height = 0;
    std::uint16_t bpp = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    Bytes masks;       // inside a header of 52 bytes or more, from offset 54
    Bytes afterHeader; // between the header and the palette
    Bytes palette;
    Bytes pixels;

    Bytes bytes() const {
        Bytes out(14 + headerSize, 0);
        auto put = [&](std::size_t at, std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                out[at + i] = std::uint8_t(v >> (8 * i));
        };
        out[0] = 'B';
        out[1] = 'M';
        put(14, headerSize, 4);
        if (headerSize == 12) {
            put(18, std::uint32_t(width), 2);
            put(20, std::uint32_t(height), 2);
            put(22, 1, 2);
            put(24, bpp, 2);
        } else {
            put(18, std::uint32_t(width), 4);
            put(22, std::uint32_t(height), 4);
            put(26, 1, 2);
            put(28, bpp, 2);
            if (headerSize >= 20)
                put(30, compression, 4);
            if (headerSize >= 36)
                put(34, std::uint32_t(pixels.size()), 4);
            if (headerSize >= 40)
                put(46, colorsUsed, 4);
            for (std::size_t i = 0; i < masks.size() && 54 + i < out.size(); ++i)
                out[54 + i] = masks[i];
        }
        out.insert(out.end(), afterHeader.begin(), afterHeader.end());
        out.insert(out.end(), palette.begin(), palette.end());
        put(10, std::uint32_t(out.size()), 4);
        out.insert(out.end(), pixels.begin(), pixels.end());
        put(2, std::uint32_t(out.size()), 4);
        return out;
    }
};

// The standard 16-colour palette as B, G, R, 0 entries.
inline const Bytes kStandard16 = {0,   0,   0,   0, 0,   0,   128, 0, 0,   128, 0,   0, 0,   128, 128, 0,
                                  128, 0,   0,   0, 128, 0,   128, 0, 128, 128, 0,   0, 192, 192, 192, 0,
                                  128, 128, 128, 0, 0,   0,   255, 0, 0,   255, 0,   0, 0,   255, 255, 0,
                                  255, 0,   0,   0, 255, 0,   255, 0, 255, 255, 0,   0, 255, 255, 255, 0};

// Little-endian 32-bit words as bytes (masks).
inline Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (const std::uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    return out;
}

// A picture of black and white pixels, (x, y) with y = 0 the top row.
using Picture = std::function<bool(std::uint32_t x, std::uint32_t y)>;

// The picture at any supported depth with a palette whose index 0 is black. At 1 bit a set
// bit is index 1 (white), at 4 bits index 15 is white, at 8 bits and above white bytes are 255.
inline Bmp fromPicture(std::uint32_t width, std::uint32_t height, std::uint16_t bpp, const Picture &black) {
    Bmp bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.bpp = bpp;
    if (bpp <= 8) {
        const int entries = 1 << bpp;
        for (int i = 0; i < entries; ++i) {
            const std::uint8_t v = i == 0 ? 0 : 255;
            bmp.palette.insert(bmp.palette.end(), {v, v, v, 0});
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes row(rowBytes(width, bpp), 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool dark = black(x, y);
            switch (bpp) {
            case 1:
                if (!dark)
                    row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
                break;
            case 4:
                row[x / 2] |= std::uint8_t((dark ? 0 : 15) << (x % 2 ? 0 : 4));
                break;
            default:
                for (unsigned k = 0; k < bpp / 8u; ++k)
                    row[x * (bpp / 8) + k] = dark ? 0 : 255;
            }
        }
        bmp.rows.push_back(row);
    }
    return bmp;
}

// One image block decoded by the layout's own definition: pixel (x, y) of the picture is bit
// 0x80 >> ((y + P) % 8) of data byte x * Y + (y + P) / 8, with P = 8 * Y - H blank rows on top.
struct Decoded {
    std::uint32_t X = 0, Y = 0;
    Bytes data;
    bool dot(std::uint32_t column, std::uint32_t row) const { // row counted from the top of 8*Y
        return data[std::size_t(column) * Y + row / 8] & (0x80 >> (row % 8));
    }
};

// Splits an FS q message into its blocks; empty when the layout does not add up.
inline std::vector<Decoded> decodeMessage(const Bytes &m) {
    std::vector<Decoded> blocks;
    if (m.size() < 3 || m[0] != 28 || m[1] != 'q')
        return {};
    std::size_t at = 3;
    for (int i = 0; i < m[2]; ++i) {
        if (at + 4 > m.size())
            return {};
        Decoded d;
        d.X = m[at] | m[at + 1] << 8;
        d.Y = m[at + 2] | m[at + 3] << 8;
        const std::size_t n = std::size_t(8) * d.X * d.Y;
        if (at + 4 + n > m.size())
            return {};
        d.data.assign(m.begin() + long(at + 4), m.begin() + long(at + 4 + n));
        blocks.push_back(d);
        at += 4 + n;
    }
    return at == m.size() ? blocks : std::vector<Decoded>{};
}

// Empty when the block shows exactly the picture (and nothing outside it), else the first
// difference.
inline std::string compareWithPicture(const Decoded &d, std::uint32_t width, std::uint32_t height,
                                      const Picture &black) {
    if (d.X != (width + 7) / 8 || d.Y != (height + 7) / 8)
        return "block size " + std::to_string(d.X) + "x" + std::to_string(d.Y);
    const std::uint32_t P = 8 * d.Y - height;
    for (std::uint32_t c = 0; c < 8 * d.X; ++c)
        for (std::uint32_t r = 0; r < 8 * d.Y; ++r) {
            const bool want = c < width && r >= P && black(c, r - P);
            if (d.dot(c, r) != want)
                return "dot " + std::to_string(c) + "," + std::to_string(r) + " is " +
                       (want ? "white" : "black");
        }
    return {};
}

inline bool writeFile(const std::string &path, const Bytes &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline Bytes readFile(const std::string &path) {
    Bytes out;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

inline std::string hex(const std::uint8_t *p, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
inline std::string hex(const Bytes &b) {
    return hex(b.data(), b.size());
}

} // namespace bmptest
