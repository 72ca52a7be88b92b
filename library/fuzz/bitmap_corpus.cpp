// Writes the seed corpus of the BMP conversion fuzz target into a folder: every depth at odd and
// even sizes, both 1-bit palette kinds, and the damaged files a conversion must refuse (cut
// short, extra bytes, odd headers).
#include "bitmap_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using bmptest::Bytes;

bool pattern(std::uint32_t x, std::uint32_t y) {
    return (x * 5 + y * 3) % 4 == 0 || x == y;
}

Bytes patched(Bytes file, std::size_t at, std::uint32_t value, int width = 4) {
    for (int i = 0; i < width && at + i < file.size(); ++i)
        file[at + i] = std::uint8_t(value >> (8 * i));
    return file;
}

// Files of every header kind, compression and colour layout the reader decodes, and damaged
// variants of the compressed ones.
template <typename Put> void putModernFormats(Put &put) {
    using bmptest::RawBmp;
    using bmptest::words;
    const Bytes grey4 = {0, 0, 0, 0, 90, 90, 90, 0, 200, 200, 200, 0, 255, 255, 255, 0};
    // RLE8, 9 x 4: a run, an absolute run, end of line, a delta, end of bitmap.
    const Bytes rle8 = {3, 1, 0, 3, 2, 0, 3, 0, 0, 0, 4, 3, 0, 2, 2, 1, 2, 2, 0, 1};
    put("rle8.bmp", RawBmp{40, 9, 4, 8, 1, 4, {}, {}, grey4, rle8}.bytes());
    put("rle8_topdown.bmp", RawBmp{40, 9, -4, 8, 1, 4, {}, {}, grey4, rle8}.bytes());
    put("rle8_no_end.bmp", RawBmp{40, 9, 4, 8, 1, 4, {}, {}, grey4, Bytes(rle8.begin(), rle8.end() - 2)}.bytes());
    put("rle8_cut_absolute.bmp", RawBmp{40, 9, 4, 8, 1, 4, {}, {}, grey4, Bytes(rle8.begin(), rle8.begin() + 5)}.bytes());
    const Bytes rle4 = {5, 0x12, 0, 3, 0x30, 0x10, 0, 0, 0, 2, 1, 1, 4, 0x33, 0, 1};
    put("rle4.bmp", RawBmp{40, 7, 3, 4, 2, 4, {}, {}, grey4, rle4}.bytes());
    put("rle4_os2_64.bmp", RawBmp{64, 7, 3, 4, 2, 4, {}, {}, grey4, rle4}.bytes());
    // 16 bits: RGB555 without bit fields, 565 with them, and an alpha bit field.
    const Bytes px16 = {0xFF, 0x7F, 0x00, 0x00, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x10, 0x42, 0, 0};
    put("rgb555.bmp", RawBmp{40, 3, 2, 16, 0, 0, {}, {}, {}, px16}.bytes());
    put("rgb565.bmp", RawBmp{40, 3, 2, 16, 3, 0, {}, words({0xF800, 0x07E0, 0x001F}), {}, px16}.bytes());
    put("argb1555.bmp",
        RawBmp{40, 3, 2, 16, 6, 0, {}, words({0x7C00, 0x03E0, 0x001F, 0x8000}), {}, px16}.bytes());
    put("rgb565_v5.bmp", RawBmp{124, 3, 2, 16, 3, 0, words({0xF800, 0x07E0, 0x001F, 0}), {}, {}, px16}.bytes());
    // 32 bits with an alpha mask in a v5 header, and with masks in another order.
    const Bytes px32 = {0, 0, 0, 0, 0, 0, 0, 255, 200, 30, 30, 128, 255, 255, 255, 255, 10, 200, 10, 60, 0, 0, 0, 0};
    put("bgra_v5.bmp",
        RawBmp{124, 3, -2, 32, 3, 0, words({0xFF0000, 0xFF00, 0xFF, 0xFF000000}), {}, {}, px32}.bytes());
    put("rgba_order.bmp",
        RawBmp{108, 3, 2, 32, 3, 0, words({0xFF, 0xFF00, 0xFF0000, 0xFF000000}), {}, {}, px32}.bytes());
    put("overlapping_masks.bmp", RawBmp{40, 3, 2, 32, 3, 0, {}, words({0xFFFF00, 0xFF00, 0xFF}), {}, px32}.bytes());
    // 1 bit with a v5 header (the byte at 54 is a mask), palette white first.
    put("one_bit_v5.bmp", RawBmp{124, 10, 2, 1, 0, 2, words({0xFF0000, 0xFF00, 0xFF, 0xFF000000}), {},
                                 {255, 255, 255, 0, 0, 0, 0, 0}, {0xA5, 0x40, 0, 0, 0x0F, 0xC0, 0, 0}}
                              .bytes());
    // OS/2 core headers: 3-byte palette entries, 16-bit sizes.
    put("os2_core_8.bmp", RawBmp{12, 5, 2, 8, 0, 0, {}, {}, {0, 0, 0, 255, 255, 255, 128, 20, 250},
                                 {0, 1, 2, 1, 0, 0, 0, 0, 2, 2, 1, 0, 0, 0, 0, 0}}
                              .bytes());
    put("os2_core_24.bmp", RawBmp{12, 2, 2, 24, 0, 0, {}, {}, {}, {0, 0, 0, 255, 255, 255, 0, 0, 9, 9, 200, 255,
                                                                   250, 250, 0, 0}}
                               .bytes());
    // 4 bits with a palette of its own, and with the standard 16-colour one.
    put("four_bit_palette.bmp", RawBmp{40, 5, 1, 4, 0, 4, {}, {}, grey4, {0x01, 0x23, 0x10, 0}}.bytes());
    put("eight_bit_two_entries.bmp",
        RawBmp{40, 4, 1, 8, 0, 2, {}, {}, {255, 255, 255, 0, 0, 0, 0, 0}, {0, 1, 0, 5}}.bytes());
    put("header_unknown_size.bmp", RawBmp{44, 2, 2, 24, 0, 0, {}, {}, {}, Bytes(16, 0)}.bytes());
    put("jpeg_in_bmp.bmp", RawBmp{40, 2, 2, 24, 4, 0, {}, {}, {}, Bytes(16, 0)}.bytes());
    put("rle_huge_claim.bmp", RawBmp{40, 60000, 60000, 8, 1, 0, {}, {}, grey4, {0, 1}}.bytes());
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    int written = 0;
    auto put = [&](const std::string &name, const Bytes &bytes) {
        if (!bmptest::writeFile((dir / name).string(), bytes)) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            std::exit(1);
        }
        ++written;
    };
    // 64 x 2: rows without padding, so the last row ends where the file does.
    const std::uint32_t sizes[][2] = {{1, 1}, {3, 2}, {8, 8}, {9, 5}, {17, 9}, {33, 3}, {64, 2}};
    for (const std::uint16_t bpp : {1, 4, 8, 16, 24, 32}) {
        for (const auto &sz : sizes) {
            const std::string base =
                "d" + std::to_string(bpp) + "_" + std::to_string(sz[0]) + "x" + std::to_string(sz[1]);
            const Bytes good = bmptest::fromPicture(sz[0], sz[1], bpp, pattern).bytes();
            put(base + ".bmp", good);
            if (sz[0] == 9) {
                put(base + "_cut_half.bmp",
                    Bytes(good.begin(), good.begin() + long(54 + (good.size() - 54) / 2)));
                put(base + "_cut_one.bmp", Bytes(good.begin(), good.end() - 1));
                Bytes longer = good;
                longer.insert(longer.end(), 40, 0x5A);
                put(base + "_extra.bmp", longer);
                put(base + "_topdown.bmp", patched(good, 22, std::uint32_t(-int(sz[1]))));
                put(base + "_offset_past_end.bmp", patched(good, 10, std::uint32_t(good.size() + 10)));
                put(base + "_offset_in_header.bmp", patched(good, 10, 20));
            }
        }
    }
    // 1 bit with a first palette entry starting with 255 (taken as stored).
    bmptest::Bmp asStored = bmptest::fromPicture(12, 7, 1, pattern);
    asStored.palette[0] = 0xFF;
    put("d1_palette_as_stored.bmp", asStored.bytes());
    const Bytes base = bmptest::fromPicture(10, 3, 24, pattern).bytes();
    put("bpp2.bmp", patched(base, 28, 2, 2));
    put("bpp0.bmp", patched(base, 28, 0, 2));
    put("width0.bmp", patched(base, 18, 0));
    put("height0.bmp", patched(base, 22, 0));
    put("header_cut.bmp", Bytes(base.begin(), base.begin() + 40));
    put("huge_claim.bmp", patched(patched(Bytes(base.begin(), base.begin() + 60), 18, 60000), 22, 60000));
    put("max_claim.bmp", patched(patched(base, 18, 0xFFFFFFFF), 22, 0xFFFFFFFF));
    put("not_bmp.bmp", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0});
    putModernFormats(put);
    std::printf("%d seed files in %s\n", written, dir.string().c_str());
    return 0;
}
