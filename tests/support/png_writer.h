// PNG files made in memory with libspng's encoder, for tests and benchmarks: a busy picture
// (gradients, noise, a hard edge) in each colour type that the logo conversion decodes its own
// way, and the same file cut short or damaged inside its picture data.
#pragma once

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace qz::testing {

enum class PngKind { Grey, Rgb, Rgba, Palette, PaletteWithAlpha, Grey16, GreyAlpha };

namespace detail {

// A level 0..255 for pixel (x, y) and channel c: gradients across and down, noise on top, and a
// black square in the top left quarter, so that error diffusion has something to carry.
inline std::uint8_t level(std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint32_t w, std::uint32_t h) {
    if (x < w / 4 && y < h / 4)
        return 0;
    std::uint32_t noise = (x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u);
    noise = (noise ^ (noise >> 13)) * 0x5bd1e995u;
    const std::uint32_t across = x * 255 / (w > 1 ? w - 1 : 1), down = y * 255 / (h > 1 ? h - 1 : 1);
    const int v = int(c % 2 ? across : down) + int(noise >> 27) - 16;
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

struct SpngFree {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

inline std::uint32_t be32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace detail

// The stored samples of the picture, rows one after another, as the kind keeps them.
inline std::vector<std::uint8_t> pngSamples(PngKind kind, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> s;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto at = [&](std::uint32_t c) { return detail::level(x, y, c, w, h); };
            switch (kind) {
            case PngKind::Grey:
                s.push_back(at(0));
                break;
            case PngKind::Rgb:
                s.insert(s.end(), {at(0), at(1), at(2)});
                break;
            case PngKind::Rgba:
                s.insert(s.end(), {at(0), at(1), at(2), at(3)});
                break;
            case PngKind::Palette:
            case PngKind::PaletteWithAlpha:
                s.push_back(std::uint8_t(at(0) / 16 * 16 + at(1) / 16)); // an index 0..255
                break;
            case PngKind::Grey16:
                s.insert(s.end(), {at(0), at(1)}); // big-endian 16-bit levels
                break;
            case PngKind::GreyAlpha:
                s.insert(s.end(), {at(0), at(3)});
                break;
            }
        }
    return s;
}

// The PNG file of the picture (not interlaced); empty when the encoder refuses.
inline std::vector<std::uint8_t> makePng(PngKind kind, std::uint32_t w, std::uint32_t h) {
    const std::unique_ptr<spng_ctx, detail::SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = w;
    ihdr.height = h;
    ihdr.bit_depth = kind == PngKind::Grey16 ? 16 : 8;
    const std::uint8_t types[] = {SPNG_COLOR_TYPE_GRAYSCALE,    SPNG_COLOR_TYPE_TRUECOLOR,
                                  SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, SPNG_COLOR_TYPE_INDEXED,
                                  SPNG_COLOR_TYPE_INDEXED,      SPNG_COLOR_TYPE_GRAYSCALE,
                                  SPNG_COLOR_TYPE_GRAYSCALE_ALPHA};
    ihdr.color_type = types[int(kind)];
    if (spng_set_ihdr(ctx.get(), &ihdr) != SPNG_OK)
        return {};
    if (kind == PngKind::Palette || kind == PngKind::PaletteWithAlpha) {
        spng_plte plte{};
        plte.n_entries = 256;
        for (std::uint32_t i = 0; i < 256; ++i)
            plte.entries[i] = {std::uint8_t(i / 16 * 17), std::uint8_t(i % 16 * 17), std::uint8_t(255 - i), 255};
        spng_set_plte(ctx.get(), &plte);
    }
    if (kind == PngKind::PaletteWithAlpha) {
        spng_trns trns{};
        trns.n_type3_entries = 256;
        for (std::uint32_t i = 0; i < 256; ++i)
            trns.type3_alpha[i] = std::uint8_t(i * 37);
        spng_set_trns(ctx.get(), &trns);
    }
    std::vector<std::uint8_t> samples = pngSamples(kind, w, h);
    if (spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) !=
        SPNG_OK)
        return {};
    std::size_t length = 0;
    int error = 0;
    auto *png = static_cast<std::uint8_t *>(spng_get_png_buffer(ctx.get(), &length, &error));
    if (!png)
        return {};
    std::vector<std::uint8_t> bytes(png, png + length);
    std::free(png);
    return bytes;
}

// How a file is spoilt at a point inside its picture data.
enum class Damage {
    Cut,      // the file ends there
    BadCrc,   // one byte changed there: its chunk's CRC no longer matches
    BadStream // one byte changed there and the CRC made to match: the compressed stream is wrong
};

// The file spoilt at `share` (0..1) of the way through its IDAT chunks' bytes; empty when it
// has no IDAT chunk.
inline std::vector<std::uint8_t> damagedPng(std::vector<std::uint8_t> png, double share, Damage damage) {
    std::size_t first = 0, end = 0;
    for (std::size_t pos = 8; pos + 12 <= png.size();) {
        const std::size_t length = detail::be32(png.data() + pos);
        if (std::memcmp(png.data() + pos + 4, "IDAT", 4) == 0) {
            first = first ? first : pos;
            end = pos + 12 + length;
        }
        pos += 12 + length;
    }
    if (!end)
        return {};
    const std::size_t at = first + std::size_t(share * double(end - first));
    if (damage == Damage::Cut) {
        png.resize(at);
        return png;
    }
    png[at] ^= 0x5A;
    if (damage == Damage::BadStream) {
        // The CRC of the chunk holding `at`, over its type and data.
        for (std::size_t pos = 8; pos + 12 <= png.size();) {
            const std::size_t length = detail::be32(png.data() + pos);
            if (at < pos + 12 + length) {
                std::uint32_t crc = 0xFFFFFFFFu;
                for (std::size_t i = pos + 4; i < pos + 8 + length; ++i) {
                    crc ^= png[i];
                    for (int k = 0; k < 8; ++k)
                        crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
                }
                crc ^= 0xFFFFFFFFu;
                for (int k = 0; k < 4; ++k)
                    png[pos + 8 + length + k] = std::uint8_t(crc >> (24 - 8 * k));
                break;
            }
            pos += 12 + length;
        }
    }
    return png;
}

} // namespace qz::testing
