// A slow reference reading of BMP files into FS q image blocks, written pixel by pixel from the
// format's definition and the library's colour rules, sharing no code with the library: the fuzz
// target converts every input both ways and the blocks must agree byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace bmpref {

using Bytes = std::vector<std::uint8_t>;

// Checks the headers, settles the colour masks or palette, decodes the pixels into a W x H grid of
// 1 (black), 0 (white) or -1 (unset), and packs that grid column by column behind a 4-byte size
// prefix. The order matters: the early refusals establish the lengths and offsets that later reads
// rely on, since the little-endian readers check no bounds themselves. Each pixel format ends in
// the same black-or-white grid, so the packing at the end knows nothing of formats.
inline std::uint32_t u16(const std::uint8_t *p) {
    return p[0] | p[1] << 8;
}
inline std::uint32_t u32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// One colour field of a 16- or 32-bit pixel. The set bits must form a single run, because value
// measures only the lowest run; contiguous is checked before any mask is used.
struct Mask {
    std::uint32_t m = 0;
    int value(std::uint32_t px) const { // widened to 8 bits by repeating the top bits
        if (!m)
            return 0;
        int shift = 0, bits = 0;
        // Ends only because a zero mask has already returned.
        while (!((m >> shift) & 1))
            ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
        // With mask 0x7C00 and pixel 0x4210, shift is 10, bits is 5 and v is 16 (binary 10000).
        // Repeating those five bits fills the byte as 10000100, which is 132.
        const std::uint32_t v = (px & m) >> shift;
        // Wider fields keep their top 8 bits: a 10-bit value loses its lowest two.
        if (bits >= 8)
            return int(v >> (bits - 8));
        int out = 0;
        for (int i = 0; i < 8; ++i) // bit 7 - i of the result is bit bits-1 - (i % bits) of v
            out |= int((v >> (bits - 1 - i % bits)) & 1) << (7 - i);
        return out;
    }
};

// After the trailing zeros are shifted out, adding 1 to an unbroken run clears all of it: 111 &
// 1000 is 0, but 101 & 110 leaves 100. A full 32-bit mask wraps to 0 and passes. Zero passes too,
// so a field may be absent.
inline bool contiguous(std::uint32_t m) {
    if (!m)
        return true;
    while (!(m & 1))
        m >>= 1;
    return (m & (m + 1)) == 0;
}

// 32 is tested first because shifting a 32-bit value by 32 is undefined.
inline bool fits(std::uint32_t m, int bpp) {
    return bpp == 32 || (m >> bpp) == 0;
}

// Blends a channel over white, rounding to nearest. Alpha 0 gives 255 whatever the colour; black
// at alpha 128 gives (0 + 32385 + 127) / 255 = 127.
inline int over(int c, int a) {
    return (c * a + 255 * (255 - a) + 127) / 255;
}

// The block of a file that reads, or nothing when the file is refused.
inline std::optional<Bytes> referenceBlock(const std::uint8_t *d, std::size_t n, int thr) {
    if (n < 18 || d[0] != 'B' || d[1] != 'M')
        return std::nullopt;
    const std::uint32_t off = u32(d + 10), hs = u32(d + 14);
    const bool core = hs == 12, os2 = hs == 16 || hs == 64;
    const bool win = hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124;
    if (!core && !os2 && !win)
        return std::nullopt;
    // 54 bytes cover each fixed field read below, even for the 16-byte header, and 26 cover the
    // core one.
    if (n < 14 + std::max<std::size_t>(hs, core ? 12 : 40) || n < (core ? 26u : 54u))
        return std::nullopt;
    std::uint64_t W, H;
    int bpp;
    std::uint32_t comp = 0, used = 0;
    bool topDown = false;
    if (core) {
        W = u16(d + 18), H = u16(d + 20), bpp = int(u16(d + 24));
    } else {
        W = u32(d + 18);
        // Widened to 64 bits before the sign is dropped, so that 0x80000000 becomes 2147483648
        // rather than overflowing.
        const std::int64_t h = std::int32_t(u32(d + 22));
        topDown = h < 0;
        H = std::uint64_t(h < 0 ? -h : h);
        bpp = int(u16(d + 28));
        comp = hs >= 20 ? u32(d + 30) : 0;
        used = hs >= 36 ? u32(d + 46) : 0;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return std::nullopt;
    const bool rle8 = comp == 1, rle4 = comp == 2, fields = comp == 3 || comp == 6;
    if (comp > 3 && comp != 6)
        return std::nullopt;
    if (fields && !win)
        return std::nullopt;
    if ((rle8 && bpp != 8) || (rle4 && bpp != 4) || (fields && bpp != 16 && bpp != 32))
        return std::nullopt;
    // A 40-byte header has its masks behind it instead of inside it, so pixels cannot start before
    // byte 66, or 70 with an alpha mask.
    const std::uint32_t extra = hs == 40 && fields ? (comp == 6 ? 16 : 12) : 0;
    if (off < 14 + hs + extra)
        return std::nullopt;

    // Masks of 16- and 32-bit pixels.
    Mask R{bpp == 16 ? 0x7C00u : 0xFF0000u}, G{bpp == 16 ? 0x3E0u : 0xFF00u}, B{bpp == 16 ? 0x1Fu : 0xFFu}, A{0};
    if (bpp == 16 || bpp == 32) {
        if (fields) {
            if (n < 54 + (comp == 6 ? 16u : 12u))
                return std::nullopt;
            // Three zero masks count as none given and leave the defaults in place.
            if (u32(d + 54) | u32(d + 58) | u32(d + 62))
                R.m = u32(d + 54), G.m = u32(d + 58), B.m = u32(d + 62);
            if (comp == 6)
                A.m = u32(d + 66);
        }
        // These headers carry an alpha mask of their own, which is used even when the compression
        // field is 0.
        if (win && hs >= 56 && n >= 70)
            A.m = u32(d + 66);
        for (const Mask *m : {&R, &G, &B})
            if (!contiguous(m->m) || !fits(m->m, bpp))
                return std::nullopt;
        if ((R.m & G.m) || (R.m & B.m) || (G.m & B.m))
            return std::nullopt;
        // Unlike a bad colour mask, a bad alpha mask does not refuse the file; the picture is read
        // as opaque.
        if (!contiguous(A.m) || !fits(A.m, bpp) || (A.m & (R.m | G.m | B.m)))
            A.m = 0;
    }
    if (W == 0 || H == 0)
        return std::nullopt;
    // X and Y are the sides in whole bytes, rounded up: 9 x 5 pixels give X = 2, Y = 1 and a block
    // of 20 bytes. Both must fit the 16-bit fields of the prefix.
    const std::uint64_t X = (W + 7) / 8, Y = (H + 7) / 8, size = 8 * X * Y + 4;
    // off must be checked against n here, or the subtraction below would wrap.
    if (X > 0xFFFF || Y > 0xFFFF || size > 0xFFFFFFFFull || off > n)
        return std::nullopt;
    const std::uint64_t rowBytes = (W * bpp + 7) / 8, stride = (rowBytes + 3) / 4 * 4, data = n - off;
    if (rle8 || rle4) {
        // A few run-length bytes can claim a huge picture, and the grid below takes one int per
        // pixel, so the claim itself is capped.
        if (W * H > (std::uint64_t(1) << 26))
            return std::nullopt;
    } else {
        const std::uint64_t rows = data / stride, rest = data % stride;
        // The last row may lack its padding, and fewer than bpp spare bytes are tolerated. For 9 x
        // 5 at 24 bits (stride 28, row 27), 139 bytes give 4 * 2 + 2 = 10 = X * H and pass; 138
        // give 4 * 2 + 26 / 24 = 9 and fail. The cap stays above H, so surplus rows still fail.
        const std::uint64_t got = std::min<std::uint64_t>(rows, H + 2) * X + (rest >= rowBytes ? X : rest / bpp);
        if (got != X * H)
            return std::nullopt;
    }

    // Per-index darkness.
    std::vector<int> dark(257, 1);
    dark[256] = 0;
    if (bpp <= 8) {
        const int entry = core ? 3 : 4, most = 1 << bpp;
        const std::uint32_t palOff = 14 + hs;
        std::uint64_t count = used == 0 || used > std::uint32_t(most) ? most : used;
        // The palette stops at the pixels, the file's end or a fixed limit, whichever comes first,
        // and a partly stored entry is dropped by the division.
        const std::uint64_t end = std::min<std::uint64_t>({off, n, 14 + 124 + 16 + 1024});
        count = std::min<std::uint64_t>(count, end > palOff ? (end - palOff) / entry : 0);
        static const int std16[16][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},   {128, 128, 0},
                                         {0, 0, 128},     {128, 0, 128},   {0, 128, 128}, {192, 192, 192},
                                         {128, 128, 128}, {255, 0, 0},     {0, 255, 0},   {255, 255, 0},
                                         {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
        bool standard = bpp == 4 && count == 16;
        for (int i = 0; standard && i < 16; ++i) {
            const std::uint8_t *e = d + palOff + i * entry;
            standard = e[2] == std16[i][0] && e[1] == std16[i][1] && e[0] == std16[i][2];
        }
        // Here the first palette byte alone decides which index is black, and the threshold plays
        // no part: 0 makes index 0 black, anything else makes index 1 black.
        if (bpp == 1 && hs == 40) {
            const int byte54 = n > 54 ? d[54] : 0;
            dark[0] = byte54 == 0;
            dark[1] = byte54 != 0;
        } else if (count == 0 || standard) {
            // Without a palette, an 8-bit index is compared as a grey level. With 4 bits, only 7
            // and 15 are white, and a stored palette equal to the standard one gets the same fixed
            // rule instead of the threshold.
            for (int i = 0; i < most; ++i)
                dark[i] = bpp == 8 ? i < thr : bpp == 4 ? (i != 7 && i != 15) : i == 0;
        } else {
            // Indices beyond the stored entries keep their initial 1 and come out black. One
            // channel under the threshold is enough, so pure red is black at a threshold of 143.
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint8_t *e = d + palOff + i * entry;
                dark[i] = e[0] < thr || e[1] < thr || e[2] < thr;
            }
        }
    }

    // Picture pixels, stored row by stored row: -1 never set (white).
    std::vector<int> pix(std::size_t(W * H), -1);
    // Maps file order to top-first order: in a bottom-up file 4 rows high, stored row 0 is picture
    // row 3.
    auto at = [&](std::uint64_t storedRow, std::uint64_t x) -> int & {
        const std::uint64_t y = topDown ? storedRow : H - 1 - storedRow;
        return pix[std::size_t(y * W + x)];
    };
    if (rle8 || rle4) {
        std::uint64_t i = off, x = 0, row = 0;
        bool done = false;
        auto put = [&](int index) {
            if (x < W && row < H)
                at(row, x) = dark[index];
            // x moves on even outside the picture, so an overlong run is clipped at the edge and
            // does not spill into the next row.
            ++x;
        };
        // Once the last row is closed no end code is needed; running out of bytes before that
        // refuses the file.
        while (row < H && !done) {
            if (i + 2 > n)
                return std::nullopt;
            const int a = d[i], b = d[i + 1];
            i += 2;
            if (a) {
                // 4-bit runs alternate the two halves of the byte, high half first: 5, 0x12 gives
                // 1 2 1 2 1.
                for (int k = 0; k < a; ++k)
                    put(rle4 ? (k % 2 ? b & 15 : b >> 4) : b);
            } else if (b == 0) {
                ++row, x = 0;
            } else if (b == 1) {
                done = true;
            } else if (b == 2) {
                if (i + 2 > n)
                    return std::nullopt;
                // The pixels jumped over stay at -1 and so print white.
                x += d[i];
                row += d[i + 1];
                i += 2;
            } else {
                // Literal runs are padded to an even length: 3 pixels take 3 bytes plus 1 at 8
                // bits, but exactly 2 bytes at 4 bits. The bounds check includes the pad byte.
                const std::uint64_t bytes = rle4 ? (b + 1) / 2 : b;
                if (i + bytes + (bytes & 1) > n)
                    return std::nullopt;
                for (int k = 0; k < b; ++k)
                    put(rle4 ? (k % 2 ? d[i + k / 2] & 15 : d[i + k / 2] >> 4) : d[i + k]);
                i += bytes + (bytes & 1);
            }
        }
    } else {
        for (std::uint64_t r = 0; r < H; ++r) {
            // In bounds for each row because the length check above demanded H rows.
            const std::uint8_t *row = d + off + r * stride;
            for (std::uint64_t x = 0; x < W; ++x) {
                int black = 0;
                if (bpp <= 8) {
                    const std::uint64_t bit = x * bpp;
                    // The leftmost pixel sits in the highest bits: at 4 bits, x = 1 gives bit 4
                    // and a shift of 0, the low half.
                    const int index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1 << bpp) - 1);
                    black = dark[index];
                } else if (bpp == 24) {
                    const std::uint8_t *p = row + 3 * x;
                    black = p[0] < thr || p[1] < thr || p[2] < thr;
                } else {
                    const std::uint8_t *p = row + x * (bpp / 8);
                    const std::uint32_t v = bpp == 16 ? u16(p) : u32(p);
                    int r = R.value(v), g = G.value(v), b = B.value(v);
                    // Blending comes before the threshold, so a fully transparent black pixel
                    // turns white.
                    if (A.m) {
                        const int a = A.value(v);
                        r = over(r, a), g = over(g, a), b = over(b, a);
                    }
                    black = r < thr || g < thr || b < thr;
                }
                at(r, x) = black;
            }
        }
    }

    Bytes block(std::size_t(size), 0);
    block[0] = std::uint8_t(X), block[1] = std::uint8_t(X >> 8), block[2] = std::uint8_t(Y),
    block[3] = std::uint8_t(Y >> 8);
    // Blank rows go on top to fill whole bytes. With H = 5, P is 3, so picture row 0 lands on 0x80
    // >> 3 = 0x10. Each column takes Y bytes, and columns past W stay 0.
    const std::uint64_t P = 8 * Y - H;
    for (std::uint64_t y = 0; y < H; ++y)
        for (std::uint64_t x = 0; x < W; ++x)
            if (pix[std::size_t(y * W + x)] == 1)
                block[std::size_t(4 + x * Y + (y + P) / 8)] |= std::uint8_t(0x80 >> ((y + P) % 8));
    return block;
}

} // namespace bmpref
