// Writes the seed corpus of the image logo fuzz target into a folder: small PNGs of every colour
// type and bit depth (palette with and without transparency, interlaced), JPEGs (grey, 4:2:0,
// 4:4:4, progressive), BMPs, and hostile files: claimed sizes beyond the limits, files cut short,
// broken checksums, an ancillary chunk that inflates far beyond its size.
#include "bitmap_writer.h"

#include <spng.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using bmptest::Bytes;

// Makes each picture in memory, through libspng or TurboJPEG or chunk by chunk, and writes it into
// this folder, which main must set before the first put. The encoding helpers return an empty
// vector when encoding fails, and put ends the program on one, so a run that finishes has written
// its whole set. Damaged files are mostly good ones with a few bytes changed or the tail cut off.
// Pixels come from a fixed formula, so the pictures do not vary between runs.
std::filesystem::path g_dir;

void put(const std::string &name, const Bytes &bytes) {
    if (bytes.empty() || !bmptest::writeFile((g_dir / name).string(), bytes)) {
        std::fprintf(stderr, "cannot make %s\n", name.c_str());
        std::exit(1);
    }
}

// A sample of `bits` bits at (x, y, channel): gradients and a diagonal.
unsigned sample(std::uint32_t x, std::uint32_t y, unsigned channel, unsigned bits) {
    const unsigned most = (1u << bits) - 1;
    if (x == y)
        return 0;
    // Wraps to stay within the sample's range: 8 bits at (1, 0), channel 1, give 37 + 71 = 108.
    // The zero diagonal above holds for all channels at once.
    return (x * 37 + y * 11 + channel * 71) % (most + 1);
}

// Palette and transparency have to be set on the context before the encode call, which writes them
// out ahead of the pixels. The palette flag belongs with colour type 3.
Bytes png(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colourType, bool interlaced,
          bool palette = false, bool transparency = false) {
    spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{w, h, depth, colourType, 0, 0, std::uint8_t(interlaced ? 1 : 0)};
    spng_set_ihdr(ctx, &ihdr);
    if (palette) {
        spng_plte plte{};
        // One entry for each index that sample can return at this depth, so no pixel points
        // outside the palette.
        plte.n_entries = 1u << depth;
        // Red climbs evenly to 255 (entry 1 of 16 gets 255 / 15 = 17), green falls, and blue wraps
        // once i * 7 passes 255.
        for (unsigned i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {std::uint8_t(i * 255 / (plte.n_entries - 1 ? plte.n_entries - 1 : 1)),
                               std::uint8_t(255 - i), std::uint8_t(i * 7), 255};
        spng_set_plte(ctx, &plte);
    }
    if (transparency) {
        spng_trns trns{};
        if (palette) {
            // Only the first two entries get an alpha, one clear and one about half; PNG treats
            // the remaining entries as opaque.
            trns.n_type3_entries = 2;
            trns.type3_alpha[0] = 0;
            trns.type3_alpha[1] = 128;
        } else {
            // Names colour 0 as the transparent one, which the diagonal of sample is sure to
            // contain.
            trns.gray = 0;
            trns.red = trns.green = trns.blue = 0;
        }
        spng_set_trns(ctx, &trns);
    }
    const unsigned channels = colourType == 0 || colourType == 3 ? 1
                              : colourType == 4                  ? 2
                              : colourType == 2                  ? 3
                                                                 : 4;
    // Rows start on a byte boundary: 13 one-bit samples take 2 bytes.
    const std::size_t rowBytes = (std::size_t(w) * channels * depth + 7) / 8;
    // Must start as zeros, since samples narrower than 16 bits are ORed into place.
    Bytes raw(rowBytes * h, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                const unsigned v = sample(x, y, c, depth);
                const std::size_t bit = (std::size_t(x) * channels + c) * depth;
                std::uint8_t *row = raw.data() + y * rowBytes;
                // libspng takes 16-bit samples in the host's byte order with this format and swaps
                // them itself, so no big-endian conversion belongs here.
                if (depth == 16) {
                    const std::uint16_t host = std::uint16_t(v);
                    std::memcpy(row + bit / 8, &host, 2);
                } else {
                    // The first sample takes the high bits: at depth 2, sample 1 starts at bit 2
                    // and is shifted left by 4.
                    row[bit / 8] |= std::uint8_t(v << (8 - depth - bit % 8));
                }
            }
    Bytes out;
    if (spng_encode_image(ctx, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        std::size_t len = 0;
        int error = 0;
        // The buffer now belongs to the caller and is released with free, not with the context. A
        // failed encode leaves out empty.
        auto *buf = static_cast<std::uint8_t *>(spng_get_png_buffer(ctx, &len, &error));
        if (buf)
            out.assign(buf, buf + len);
        std::free(buf);
    }
    spng_ctx_free(ctx);
    return out;
}

// Builds length, type, data and checksum, with numbers high byte first. The length counts the data
// alone, while the checksum covers type and data, hence the start at offset 4. type must have at
// least four characters.
Bytes chunk(const char *type, const Bytes &data) {
    Bytes c = {std::uint8_t(data.size() >> 24), std::uint8_t(data.size() >> 16),
               std::uint8_t(data.size() >> 8), std::uint8_t(data.size())};
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    const uLong crc = crc32(0, c.data() + 4, uInt(4 + data.size()));
    for (int s = 24; s >= 0; s -= 8)
        c.push_back(std::uint8_t(crc >> s));
    return c;
}

Bytes compressed(const Bytes &data) {
    // len goes in as the room available and comes back as the bytes used, so the buffer is trimmed
    // afterwards.
    uLongf len = compressBound(uLong(data.size()));
    Bytes out(len);
    compress2(out.data(), &len, data.data(), uLong(data.size()), 9);
    out.resize(len);
    return out;
}

// A grey 8-bit PNG that claims w x h with `idat` as its picture data, and `extra` chunks after IHDR.
Bytes claimingPng(std::uint32_t w, std::uint32_t h, const Bytes &idat, const Bytes &extra = {}) {
    Bytes f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const Bytes ihdr = {std::uint8_t(w >> 24),
                        std::uint8_t(w >> 16),
                        std::uint8_t(w >> 8),
                        std::uint8_t(w),
                        std::uint8_t(h >> 24),
                        std::uint8_t(h >> 16),
                        std::uint8_t(h >> 8),
                        std::uint8_t(h),
                        8,
                        0,
                        0,
                        0,
                        0};
    // The checksums are computed over the false sizes, so a reader gets past them and has to judge
    // the claim itself. An empty extra adds nothing.
    for (const Bytes &c : {chunk("IHDR", ihdr), extra, chunk("IDAT", idat), chunk("IEND", {})})
        f.insert(f.end(), c.begin(), c.end());
    return f;
}

Bytes jpeg(int w, int h, int pixelFormat, int subsampling, int flags) {
    tjhandle tj = tjInitCompress();
    const int channels = tjPixelSize[pixelFormat];
    Bytes pixels(std::size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(std::size_t(y) * w + x) * channels + c] = std::uint8_t(sample(x, y, c, 8));
    unsigned char *buf = nullptr;
    unsigned long len = 0;
    Bytes out;
    // A pitch of 0 means rows without padding, as pixels is laid out. With buf null, TurboJPEG
    // allocates the output, which is why tjFree releases it.
    if (tjCompress2(tj, pixels.data(), w, 0, h, pixelFormat, &buf, &len, subsampling, 90, flags) == 0)
        out.assign(buf, buf + len);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

// Asking for more than there is returns the whole file.
Bytes cut(const Bytes &b, std::size_t keep) {
    return Bytes(b.begin(), b.begin() + std::min(keep, b.size()));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    g_dir = argv[1];
    std::filesystem::create_directories(g_dir);

    // Every PNG colour type and depth, odd sizes, plain and interlaced.
    struct Kind {
        const char *name;
        std::uint8_t depth, type;
        bool palette, transparency;
    };
    const Kind kinds[] = {
        {"g1", 1, 0, false, false},     {"g2", 2, 0, false, false},     {"g4", 4, 0, false, false},
        {"g8", 8, 0, false, false},     {"g16", 16, 0, false, false},   {"g8t", 8, 0, false, true},
        {"rgb8", 8, 2, false, false},   {"rgb16", 16, 2, false, false}, {"rgb8t", 8, 2, false, true},
        {"p1", 1, 3, true, false},      {"p4", 4, 3, true, true},       {"p8", 8, 3, true, true},
        {"ga8", 8, 4, false, false},    {"ga16", 16, 4, false, false},  {"rgba8", 8, 6, false, false},
        {"rgba16", 16, 6, false, false}};
    // 13 and 11 are not multiples of 8, so the rows of samples below 8 bits end partway through a
    // byte.
    for (const Kind &k : kinds) {
        put(std::string("png_") + k.name + ".png",
            png(13, 9, k.depth, k.type, false, k.palette, k.transparency));
        put(std::string("png_") + k.name + "_adam7.png",
            png(11, 7, k.depth, k.type, true, k.palette, k.transparency));
    }
    const Bytes wide = png(700, 3, 8, 2, false);
    put("png_wide.png", wide);
    put("png_cut.png", cut(wide, wide.size() / 2));
    Bytes badCrc = png(13, 9, 8, 0, false);
    // 8 signature bytes, 4 of length, 4 of type and 13 of header data put the checksum at 29. The
    // XOR is sure to change the byte.
    badCrc[29] ^= 0x55; // the IHDR checksum
    put("png_bad_crc.png", badCrc);

    // Hostile PNGs: sizes beyond the limits, an IDAT that inflates past the picture, a text
    // chunk that inflates to 16 MB, a chunk whose length runs past the file.
    const Bytes zeros = compressed(Bytes((1 + 8) * 8, 0));
    // zeros holds exactly an 8 x 8 picture: 8 rows of a filter byte and 8 pixels, 72 bytes. The
    // next files claim other sizes over it: both sides large, one long side with few pixels,
    // moderate sides with 100 million pixels, and a zero width.
    put("png_huge.png", claimingPng(100000, 100000, zeros));
    put("png_side.png", claimingPng(70000, 1, zeros));
    put("png_pixels.png", claimingPng(10000, 10000, zeros));
    put("png_zero.png", claimingPng(0, 5, zeros));
    // Inflates to 8 MB where the claimed picture needs 72 bytes.
    put("png_idat_bomb.png", claimingPng(8, 8, compressed(Bytes(8 << 20, 0))));
    // A keyword, its terminating zero, then compression method 0; the deflated text must follow
    // directly.
    Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes bomb = compressed(Bytes(16 << 20, 0));
    text.insert(text.end(), bomb.begin(), bomb.end());
    // Placed before IDAT, so a reader going through the chunks in order meets it before the
    // picture.
    put("png_text_bomb.png", claimingPng(8, 8, zeros, chunk("zTXt", text)));
    Bytes runaway = claimingPng(8, 8, zeros);
    // The signature and the 25-byte IHDR chunk end at 33. Setting the top length byte claims over
    // 2 billion bytes, still under the format's 31-bit limit.
    runaway[33] = 0x7F; // the IDAT length
    put("png_runaway_chunk.png", runaway);

    // JPEGs: grey, colour 4:2:0 and 4:4:4, progressive; cut short; a frame claiming 60000 x 60000.
    const Bytes j420 = jpeg(35, 21, TJPF_RGB, TJSAMP_420, 0);
    put("jpeg_grey.jpg", jpeg(17, 9, TJPF_GRAY, TJSAMP_GRAY, 0));
    put("jpeg_420.jpg", j420);
    put("jpeg_444.jpg", jpeg(16, 16, TJPF_RGB, TJSAMP_444, 0));
    put("jpeg_progressive.jpg", jpeg(33, 17, TJPF_RGB, TJSAMP_422, TJFLAG_PROGRESSIVE));
    put("jpeg_cut.jpg", cut(j420, j420.size() / 2));
    Bytes claims = j420;
    // The bound keeps i + 8, the last byte patched, inside the file. Two length bytes and one of
    // precision follow the marker, so height is at i + 5 and width at i + 7; 0xEA60 is 60000.
    for (std::size_t i = 0; i + 9 < claims.size(); ++i)
        if (claims[i] == 0xFF && claims[i + 1] == 0xC0) { // the frame header: height, then width
            claims[i + 5] = claims[i + 7] = 0xEA;         // 60000 x 60000, within the decoder's own limit
            claims[i + 6] = claims[i + 8] = 0x60;
            break;
        }
    put("jpeg_claims_huge.jpg", claims);

    // BMPs through the image path (the BMP fuzz target covers the reader itself).
    const auto picture = [](std::uint32_t x, std::uint32_t y) { return (x + y) % 3 == 0; };
    for (const std::uint16_t bpp : {1, 4, 8, 24, 32}) {
        const Bytes b = bmptest::fromPicture(19, 7, bpp, picture).bytes();
        put("bmp_" + std::to_string(bpp) + ".bmp", b);
        // Row padding is at most 3 bytes, so losing 10 cuts into real pixels.
        if (bpp == 24)
            put("bmp_cut.bmp", cut(b, b.size() - 10));
    }
    put("text.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    // A bare PNG signature passes a check of the first bytes but has no chunk behind it.
    put("empty_after_mark.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    std::printf("image corpus written to %s\n", argv[1]);
    return 0;
}
