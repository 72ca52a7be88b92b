// Writes the seed corpus of the BMP conversion fuzz target into a folder: every depth at odd and
// even sizes, both 1-bit palette kinds, and the damaged files a conversion must refuse (cut
// short, extra bytes, odd headers).
#include "bitmap_writer.h"

#include <cstdio>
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
    const std::uint32_t sizes[][2] = {{1, 1}, {3, 2}, {8, 8}, {9, 5}, {17, 9}, {33, 3}};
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
    std::printf("%d seed files in %s\n", written, dir.string().c_str());
    return 0;
}
