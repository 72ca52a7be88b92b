// The portable kernels and the run-time choice of a kernel set. The portable loops compare 16
// colour bytes with the threshold at a time through the compiler's generic vector types and
// gather eight pixels' flags into a raster byte with multiplications; the last pixels of a row
// that do not fill a step go one by one.
#include "bmp/bmp_kernels.h"

#include <bit>
#include <cstring>

namespace qz::bitmap::kernels {
namespace {

using U8x16 = std::uint8_t __attribute__((vector_size(16)));
using U64x2 = std::uint64_t __attribute__((vector_size(16)));

struct FlagWords {
    std::uint64_t lo, hi;
};

// Bit 0 of byte k of the two words is 1 where colour byte k is below the threshold.
inline FlagWords darkFlags16(const std::uint8_t *src, U8x16 limit) {
    U8x16 v;
    std::memcpy(&v, src, 16);
    const U64x2 w = reinterpret_cast<U64x2>(reinterpret_cast<U8x16>(v < limit) & 1);
    if constexpr (std::endian::native == std::endian::big)
        return {__builtin_bswap64(w[0]), __builtin_bswap64(w[1])};
    return {w[0], w[1]};
}

// The flags held in bit 0 of each byte of x: byte k to bit k.
inline unsigned gatherBytes(std::uint64_t x) {
    return unsigned((x * 0x0102040810204080ULL) >> 56);
}

// Eight pixels' flags, one byte each, to a raster byte: byte k to bit 7 - k.
inline std::uint8_t packBytes(std::uint64_t x) {
    return std::uint8_t((x * 0x8040201008040201ULL) >> 56);
}

// Pixel p of a group of eight lands in byte kGroupByte[N][p] of the gathered word; the order
// table turns that back into pixel order.
constexpr std::uint8_t kGroupByte[5][8] = {
    {}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 2, 4, 6, 1, 3, 5, 7}, {0, 3, 6, 1, 4, 7, 2, 5}, {0, 4, 1, 5, 2, 6, 3, 7},
};

struct OrderTables {
    std::uint8_t order[5][256];
    OrderTables() {
        for (unsigned v = 0; v < 256; ++v)
            for (unsigned n = 1; n <= 4; ++n) {
                unsigned out = 0;
                for (unsigned p = 0; p < 8; ++p)
                    if (v & (1u << kGroupByte[n][p]))
                        out |= 0x80u >> p;
                order[n][v] = std::uint8_t(out);
            }
    }
};

const OrderTables &orders() {
    static const OrderTables t;
    return t;
}

inline std::uint8_t pack24(std::uint64_t a, std::uint64_t b, std::uint64_t c, const std::uint8_t *order) {
    const std::uint64_t oa = a | (a >> 8 | b << 56) | (a >> 16 | b << 48);
    const std::uint64_t ob = b | (b >> 8 | c << 56) | (b >> 16 | c << 48);
    const std::uint64_t oc = c | c >> 8 | c >> 16;
    return order[gatherBytes((oa & 0x0001000001000001ULL) | (ob & 0x0100000100000100ULL) |
                             (oc & 0x0000010000010000ULL))];
}

inline std::uint8_t pack32(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                           const std::uint8_t *order) {
    const std::uint64_t m = 0x0000000100000001ULL;
    auto pixels = [m](std::uint64_t x) { return (x | x >> 8 | x >> 16) & m; };
    return order[gatherBytes(pixels(a) | pixels(b) << 8 | pixels(c) << 16 | pixels(d) << 24)];
}

template <unsigned N>
void packDirect(const std::uint8_t *src, std::uint32_t width, std::uint8_t threshold, std::uint8_t *dst,
                std::size_t stride) {
    const U8x16 limit = U8x16{} + threshold;
    const std::uint8_t *order = orders().order[N];
    constexpr std::uint32_t kStep = N == 1 || N == 3 ? 16 : 8; // pixels per step
    std::uint32_t x = 0;
    for (; width - x >= kStep; x += kStep, src += kStep * N) {
        if constexpr (N == 1) {
            const FlagWords f = darkFlags16(src, limit);
            dst[0] = packBytes(f.lo);
            dst[stride] = packBytes(f.hi);
            dst += 2 * stride;
        } else if constexpr (N == 3) {
            const FlagWords f0 = darkFlags16(src, limit), f1 = darkFlags16(src + 16, limit),
                            f2 = darkFlags16(src + 32, limit);
            dst[0] = pack24(f0.lo, f0.hi, f1.lo, order);
            dst[stride] = pack24(f1.hi, f2.lo, f2.hi, order);
            dst += 2 * stride;
        } else {
            const FlagWords f0 = darkFlags16(src, limit), f1 = darkFlags16(src + 16, limit);
            *dst = pack32(f0.lo, f0.hi, f1.lo, f1.hi, order);
            dst += stride;
        }
    }
    unsigned v = 0, k = 0;
    for (; x < width; ++x, src += N) {
        bool dark = src[0] < threshold;
        if constexpr (N >= 3)
            dark = dark || src[1] < threshold || src[2] < threshold;
        v |= unsigned(dark) << (7 - k);
        if (++k == 8) {
            *dst = std::uint8_t(v);
            dst += stride;
            v = k = 0;
        }
    }
    if (k)
        *dst = std::uint8_t(v);
}

// Hacker's Delight transpose of an 8 x 8 bit matrix held in a 64-bit word, row 0 in the most
// significant byte and column 0 in each byte's most significant bit.
inline std::uint64_t transpose8(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x ^= t ^ (t << 28);
    return x;
}

inline std::uint64_t load64(const std::uint8_t *p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// Rows 8s..8s+7 are one 64-bit word, row 8s+7 (the top dot) in the most significant byte:
// transposed, its byte i is byte Y-1-s of column i.
void transposeColumn(const std::uint8_t *column, std::uint64_t Y, std::uint8_t *out) {
    std::uint8_t *o = out + (Y - 1);
    for (std::uint64_t s = 0; s < Y; ++s, --o) {
        const std::uint64_t m = transpose8(load64(column + 8 * s));
        for (int i = 0; i < 8; ++i)
            o[std::uint64_t(i) * Y] = std::uint8_t(m >> (56 - 8 * i));
    }
}

const Set kPortable{"portable", transposeColumn, packDirect<1>, packDirect<3>, packDirect<4>};

const Set *g_forced = nullptr;

} // namespace

const Set &portable() {
    return kPortable;
}

const Set &active() {
    if (g_forced)
        return *g_forced;
    static const Set *const chosen = [] {
        const Set *v = vectorSet();
        return v ? v : &kPortable;
    }();
    return *chosen;
}

void force(const Set *set) {
    g_forced = set;
}

} // namespace qz::bitmap::kernels
