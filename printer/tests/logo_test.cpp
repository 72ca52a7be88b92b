// Logos defined by the printer library's DefBitmap (into a file, as a printer on a port would
// receive them) and printed with FS p in all four size modes: the printed dots are the pictures,
// doubled where the mode doubles.
#include "bitmap_writer.h"
#include "print_support.h"
#include "qz4100.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace vptest;

namespace {

struct Logo {
    std::uint32_t width, height;
    bmptest::Picture black;
};

// A framed ring with a diagonal, a checker, and a picture whose height is not a multiple of 8.
const Logo kLogos[] = {
    {101, 37,
     [](std::uint32_t x, std::uint32_t y) {
         const int dx = int(x) - 50, dy = int(y) - 18;
         return x == 0 || y == 0 || x == 100 || y == 36 ||
                (dx * dx + dy * dy < 225 && dx * dx + dy * dy > 100) || x == y * 2;
     }},
    {64, 48, [](std::uint32_t x, std::uint32_t y) { return ((x / 4) + (y / 3)) % 2 == 0; }},
    {13, 5, [](std::uint32_t x, std::uint32_t y) { return (x + y) % 3 == 0; }},
};

} // namespace

TEST(Logos, DefinedByTheLibraryPrintAsThePicturesInAllFourSizes) {
    qz::testing::TempDir dir;
    RegBitmap("");
    for (std::size_t i = 0; i < std::size(kLogos); ++i) {
        const Logo &l = kLogos[i];
        const std::string bmp = dir.path("logo" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(bmptest::writeFile(bmp, bmptest::fromPicture(l.width, l.height, 24, l.black).bytes()));
        ASSERT_EQ(RegBitmap(bmp.c_str()), int(i + 1));
    }
    const std::string port = dir.path("printer.bin");
    ASSERT_TRUE(bmptest::writeFile(port, {}));
    ASSERT_EQ(DefBitmap(nullptr, port.c_str(), 0, 0), 0);
    const std::string definition = qz::testing::readFile(port);

    for (std::size_t i = 0; i < std::size(kLogos); ++i) {
        const Logo &l = kLogos[i];
        for (int mode = 0; mode < 4; ++mode) {
            ASSERT_TRUE(bmptest::writeFile(port, {}));
            ASSERT_EQ(PrnBitmap(int(i + 1), mode, port.c_str(), 0, 0), 0);
            const Printed p = print(definition + qz::testing::readFile(port));
            ASSERT_EQ(p.count({"\"nv_define\"", "\"count\":3"}), 1) << p.all();
            ASSERT_EQ(p.pages.size(), 1u) << p.all();
            const vp::Dots &page = p.pages[0];
            const int sx = (mode & 1) ? 2 : 1, sy = (mode & 2) ? 2 : 1;
            // The picture sits at the bottom of a block of whole 8-dot rows.
            const int blockHeight = int((l.height + 7) / 8 * 8), top = blockHeight - int(l.height);
            ASSERT_EQ(page.height, blockHeight * sy);
            int differ = 0;
            for (int y = 0; y < page.height; ++y)
                for (int x = 0; x < page.width; ++x) {
                    const int px = x / sx, py = y / sy - top;
                    const bool want =
                        px < int(l.width) && py >= 0 && l.black(std::uint32_t(px), std::uint32_t(py));
                    differ += page.at(x, y) != (want ? 1 : 0);
                }
            EXPECT_EQ(differ, 0) << "logo " << i + 1 << " mode " << mode;
        }
    }
    RegBitmap("");
}
