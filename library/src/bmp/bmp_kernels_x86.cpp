// The vector kernels of x86-64 processors with AVX2, built into every x86-64 library and used
// only when the processor reports AVX2 (the functions carry their own target attribute; the
// choice is a plain function pointer made once). 32 pixels a step (24-bit rows: 8); the pixels
// left at the end of a row go through the portable kernel, which gives the same bytes.
#include "bmp/bmp_kernels.h"

#include <array>
#include <cstring>
#include <immintrin.h>

namespace qz::bitmap::kernels {
namespace {

#define QZ_AVX2 __attribute__((target("avx2")))

// Byte q of a 16-byte half holds pixel (q & 8) | (7 - (q & 7)) of its 16 pixels, so that the
// byte mask of the vector comes out as raster bytes, leftmost pixel in the top bit.
constexpr unsigned pixelAt(unsigned q) {
    return (q & 8) | (7 - (q & 7));
}

// The shuffle that turns eight 24-bit pixels into eight 32-bit words B, G, R, B, the word j
// holding pixel 7 - j, so that the sign mask of the words comes out as the raster byte. The low
// half of the vector is loaded with bytes 8..23 of the pixels (pixels 4..7 from its byte 4 on),
// the high half with bytes 0..15 (pixels 0..3): neither load reads past the eight pixels.
struct Spread24 {
    alignas(32) std::uint8_t mask[32];
    constexpr Spread24() : mask{} {
        for (unsigned j = 0; j < 8; ++j) {
            const unsigned pixel = 7 - j, loadedFrom = j < 4 ? 8 : 0;
            for (unsigned c = 0; c < 4; ++c)
                mask[4 * j + c] = std::uint8_t(3 * pixel + (c == 3 ? 0 : c) - loadedFrom);
        }
    }
};
constexpr Spread24 kSpread24;

struct Reverse8 {
    alignas(32) std::uint8_t mask[32];
    constexpr Reverse8() : mask{} {
        for (unsigned q = 0; q < 32; ++q)
            mask[q] = std::uint8_t(pixelAt(q % 16));
    }
};
constexpr Reverse8 kReverse8;

// Bits of a byte in reverse order.
struct BitReverse {
    std::uint8_t table[256];
    constexpr BitReverse() : table{} {
        for (unsigned v = 0; v < 256; ++v) {
            unsigned r = 0;
            for (unsigned b = 0; b < 8; ++b)
                if (v & (1u << b))
                    r |= 0x80u >> b;
            table[v] = std::uint8_t(r);
        }
    }
};
constexpr BitReverse kBitReverse;

QZ_AVX2 inline __m256i loadHalves(const std::uint8_t *lo, const std::uint8_t *hi) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lo));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

QZ_AVX2 inline void store4(std::uint8_t *dst, std::size_t stride, std::uint32_t black) {
    dst[0] = std::uint8_t(black);
    dst[stride] = std::uint8_t(black >> 8);
    dst[2 * stride] = std::uint8_t(black >> 16);
    dst[3 * stride] = std::uint8_t(black >> 24);
}

// Nonzero bytes where x is below the threshold (saturating t - x).
QZ_AVX2 inline __m256i below(__m256i x, __m256i t) {
    return _mm256_subs_epu8(t, x);
}

QZ_AVX2 void grey8(const std::uint8_t *src, std::uint32_t width, std::uint8_t threshold, std::uint8_t *dst,
                   std::size_t stride) {
    const __m256i t = _mm256_set1_epi8(char(threshold)), zero = _mm256_setzero_si256();
    const __m256i reverse = _mm256_load_si256(reinterpret_cast<const __m256i *>(kReverse8.mask));
    std::uint32_t x = 0;
    for (; width - x >= 32; x += 32, src += 32, dst += 4 * stride) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
        const __m256i white = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(below(v, t), reverse), zero);
        store4(dst, stride, ~std::uint32_t(_mm256_movemask_epi8(white)));
    }
    if (x < width)
        portable().grey8(src, width - x, threshold, dst, stride);
}

QZ_AVX2 void bgr24(const std::uint8_t *src, std::uint32_t width, std::uint8_t threshold, std::uint8_t *dst,
                   std::size_t stride) {
    const __m256i t = _mm256_set1_epi8(char(threshold)), zero = _mm256_setzero_si256();
    const __m256i spread = _mm256_load_si256(reinterpret_cast<const __m256i *>(kSpread24.mask));
    std::uint32_t x = 0;
    for (; width - x >= 8; x += 8, src += 24, dst += stride) {
        const __m256i words = _mm256_shuffle_epi8(loadHalves(src + 8, src), spread);
        const __m256i white = _mm256_cmpeq_epi32(below(words, t), zero);
        *dst = std::uint8_t(~_mm256_movemask_ps(_mm256_castsi256_ps(white)));
    }
    if (x < width)
        portable().bgr24(src, width - x, threshold, dst, stride);
}

QZ_AVX2 void bgrx32(const std::uint8_t *src, std::uint32_t width, std::uint8_t threshold, std::uint8_t *dst,
                    std::size_t stride) {
    const __m256i t = _mm256_set1_epi8(char(threshold)), zero = _mm256_setzero_si256();
    const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
    std::uint32_t x = 0;
    for (; width - x >= 32; x += 32, src += 128, dst += 4 * stride) {
        std::uint32_t black = 0;
        for (unsigned g = 0; g < 4; ++g) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 32 * g));
            const __m256i white = _mm256_cmpeq_epi32(_mm256_and_si256(below(v, t), colours), zero);
            const unsigned bits = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(white)));
            black |= std::uint32_t(kBitReverse.table[~bits & 0xFF]) << (8 * g);
        }
        store4(dst, stride, black);
    }
    if (x < width)
        portable().bgrx32(src, width - x, threshold, dst, stride);
}

// 32 rows at a time: shifted left by i, bit 0x80 >> i of every row byte is its top bit, and the
// byte mask gathers it for 32 rows at once, four output bytes in reverse order.
QZ_AVX2 inline void putColumn(std::uint8_t *o, __m256i shifted) {
    const std::uint32_t bits = __builtin_bswap32(std::uint32_t(_mm256_movemask_epi8(shifted)));
    std::memcpy(o, &bits, 4);
}

QZ_AVX2 void transposeColumn(const std::uint8_t *column, std::uint64_t Y, std::uint8_t *out) {
    std::uint64_t s = 0;
    for (; Y - s >= 4; s += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(column + 8 * s));
        std::uint8_t *o = out + (Y - 4 - s);
        putColumn(o, v);
        putColumn(o + Y, _mm256_slli_epi16(v, 1));
        putColumn(o + 2 * Y, _mm256_slli_epi16(v, 2));
        putColumn(o + 3 * Y, _mm256_slli_epi16(v, 3));
        putColumn(o + 4 * Y, _mm256_slli_epi16(v, 4));
        putColumn(o + 5 * Y, _mm256_slli_epi16(v, 5));
        putColumn(o + 6 * Y, _mm256_slli_epi16(v, 6));
        putColumn(o + 7 * Y, _mm256_slli_epi16(v, 7));
    }
    if (s < Y) {
        // The last rows: the portable transpose of the rows left, into the lowest output bytes.
        const std::uint64_t left = Y - s;
        std::uint8_t tmp[8 * 3];
        portable().transposeColumn(column + 8 * s, left, tmp);
        for (int i = 0; i < 8; ++i)
            std::memcpy(out + std::uint64_t(i) * Y, tmp + i * left, left);
    }
}

const Set kAvx2{"avx2", transposeColumn, grey8, bgr24, bgrx32};

} // namespace

const Set *vectorSet() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
}

} // namespace qz::bitmap::kernels
