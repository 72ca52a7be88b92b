// Row-by-row dithering (qzDitherOpen, qzDitherRow, qzDitherClose): every method gives exactly the
// dots qzImageBlock gives for the same grey PNG, the dot rows are packed as GS v 0 raster rows,
// and bad arguments are refused.
#include "png_writer.h"
#include "qz4100.h"
#include "qzcommon/fsq_block.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using qz::testing::TempDir;
using qz::testing::toHex;
using Bytes = std::vector<std::uint8_t>;

// unique_ptr calls this only for a non-null pointer, so a stream that failed to open is never
// passed to qzDitherClose.
struct StreamClose {
    void operator()(qz_dither_stream *s) const { qzDitherClose(s); }
};
using Stream = std::unique_ptr<qz_dither_stream, StreamClose>;

// A refused open is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The test then goes on with whatever pointer was left in s, null if nothing was written
// there.
Stream open(int width, int dither, int threshold) {
    qz_dither_stream *s = nullptr;
    EXPECT_EQ(qzDitherOpen(width, dither, threshold, &s), QZ_IMAGE_OK);
    return Stream(s);
}

struct Case {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char *name;
    int dither;
    int threshold;
    std::uint32_t width, height;
};

class SameDotsAsBlock : public ::testing::TestWithParam<Case> {};

// The grey picture goes through qzImageBlock as a PNG file and through the stream row by row;
// the block holds the picture at the bottom of its 8*X by 8*Y area, blank around it.
TEST_P(SameDotsAsBlock, ForEachMethod) {
    const Case c = GetParam();
    TempDir dir;
    const Bytes png = qz::testing::makePng(qz::testing::PngKind::Grey, c.width, c.height);
    ASSERT_FALSE(png.empty());
    const std::string path = dir.path("grey.png");
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before qzImageBlock opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(png.data()), png.size());

    std::int32_t needed = 0;
    // The first call has no buffer and only asks for the size. It must answer that the buffer is
    // too small and put the byte count in needed, which the second call then gets as its exact
    // capacity.
    ASSERT_EQ(qzImageBlock(path.c_str(), c.dither, 0, c.threshold, nullptr, 0, &needed), QZ_IMAGE_BUFFER_SMALL);
    Bytes block(std::size_t(needed), 0);
    ASSERT_EQ(qzImageBlock(path.c_str(), c.dither, 0, c.threshold, reinterpret_cast<char *>(block.data()), needed,
                           &needed),
              QZ_IMAGE_OK);
    qz::common::DotPicture dots;
    ASSERT_TRUE(qz::common::dotsOfBlock(block.data(), block.size(), dots));
    // Number of blank rows above the picture: a 33-row picture in a 40-row area starts at row 7.
    const std::uint32_t top = dots.height - c.height;

    const Bytes grey = qz::testing::pngSamples(qz::testing::PngKind::Grey, c.width, c.height);
    const Stream s = open(int(c.width), c.dither, c.threshold);
    // Rounds up to whole bytes: width 77 gives (77 + 7) / 8 = 10 bytes, 80 bits, of which the last
    // 3 are padding.
    const std::size_t rowBytes = (c.width + 7) / 8;
    // Differences are counted, not asserted one by one, so a mismatch gives one total. The inked
    // count keeps two blank pictures from passing as equal.
    std::size_t differ = 0, inked = 0;
    for (std::uint32_t y = 0; y < c.height; ++y) {
        const Bytes in(grey.begin() + std::ptrdiff_t(y) * c.width, grey.begin() + std::ptrdiff_t(y + 1) * c.width);
        Bytes out(rowBytes + 1, 0x5a); // one guard byte past the row
        ASSERT_EQ(qzDitherRow(s.get(), in.data(), out.data()), QZ_IMAGE_OK);
        ASSERT_EQ(out.back(), 0x5a) << "row " << y << " written past its end";
        // The row handed in must be unchanged after the call, so a caller may keep using its own
        // buffer.
        ASSERT_EQ(Bytes(grey.begin() + std::ptrdiff_t(y) * c.width, grey.begin() + std::ptrdiff_t(y + 1) * c.width),
                  in);
        // Runs over the padding bits too. For x at or past the width, want is false without
        // reading dots, so a set padding bit counts as a difference.
        for (std::uint32_t x = 0; x < 8 * rowBytes; ++x) {
            // The shift binds tighter than the &: for x = 9 this is bit 6 of out[1].
            const bool got = out[x / 8] >> (7 - x % 8) & 1;
            const bool want = x < c.width && dots.dots[std::size_t(top + y) * dots.width + x];
            differ += got != want;
            inked += got;
        }
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(inked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Methods, SameDotsAsBlock,
                         ::testing::Values(Case{"floyd_steinberg", QZ_DITHER_FLOYD_STEINBERG, -1, 576, 120},
                                           Case{"atkinson", QZ_DITHER_ATKINSON, -1, 384, 90},
                                           Case{"bayer", QZ_DITHER_BAYER, -1, 512, 70},
                                           Case{"threshold_default", QZ_DITHER_THRESHOLD, -1, 200, 33},
                                           Case{"threshold_90", QZ_DITHER_THRESHOLD, 90, 200, 33},
                                           Case{"floyd_steinberg_odd_width", QZ_DITHER_FLOYD_STEINBERG, -1, 77, 41},
                                           Case{"atkinson_one_pixel", QZ_DITHER_ATKINSON, -1, 1, 9}),
                         [](const auto &info) { return std::string(info.param.name); });

// Dots are packed from the most significant bit, 1 black, the unused bits of a last partial
// byte 0.
TEST(DitherStreamPacking, RowBytesAsRaster) {
    const Stream s = open(10, QZ_DITHER_THRESHOLD, 128);
    // With threshold 128, grey 127 is black and 128 is white. The first eight pixels give
    // 10101010, aa, and the last two give 11 followed by six zeros, c0.
    const Bytes grey{0, 255, 0, 255, 127, 128, 0, 255, 0, 0};
    // Starts as all ones, so unused bits come out 0 only if the call clears them.
    Bytes out(2, 0xff);
    ASSERT_EQ(qzDitherRow(s.get(), grey.data(), out.data()), QZ_IMAGE_OK);
    EXPECT_EQ(toHex(out), "aa c0");
}

struct BadOpen {
    const char *name;
    int width, dither, threshold;
};

class DitherStreamRefusal : public ::testing::TestWithParam<BadOpen> {};

TEST_P(DitherStreamRefusal, OpensNothing) {
    const BadOpen b = GetParam();
    // Any non-null value will do, as it is never dereferenced: a null afterwards proves that the
    // refused open wrote the pointer.
    qz_dither_stream *s = reinterpret_cast<qz_dither_stream *>(&s);
    EXPECT_EQ(qzDitherOpen(b.width, b.dither, b.threshold, &s), QZ_IMAGE_BAD_ARGUMENTS);
    EXPECT_EQ(s, nullptr);
}

// Each entry has one bad argument beside valid ones. The widest refused width is 65535 * 8 + 1 =
// 524281, one dot more than 65535 bytes can hold.
INSTANTIATE_TEST_SUITE_P(Arguments, DitherStreamRefusal,
                         ::testing::Values(BadOpen{"width_0", 0, QZ_DITHER_BAYER, -1},
                                           BadOpen{"width_over_block", 65535 * 8 + 1, QZ_DITHER_BAYER, -1},
                                           BadOpen{"classic_needs_a_bmp", 8, QZ_DITHER_CLASSIC, -1},
                                           BadOpen{"dither_negative", 8, -1, -1},
                                           BadOpen{"threshold_256", 8, QZ_DITHER_THRESHOLD, 256},
                                           BadOpen{"threshold_minus_2", 8, QZ_DITHER_THRESHOLD, -2}),
                         [](const auto &info) { return std::string(info.param.name); });

// The parameterized suite is registered with the prefix Arguments/, so this plain test can share
// its name without mixing fixtures.
TEST(DitherStreamRefusal, NullPointers) {
    EXPECT_EQ(qzDitherOpen(8, QZ_DITHER_BAYER, -1, nullptr), QZ_IMAGE_BAD_ARGUMENTS);
    // A valid stream, so that the second and third row calls each have a single null argument to
    // be refused for.
    const Stream s = open(8, QZ_DITHER_BAYER, -1);
    std::uint8_t grey[8] = {}, dots[1] = {};
    EXPECT_EQ(qzDitherRow(nullptr, grey, dots), QZ_IMAGE_BAD_ARGUMENTS);
    EXPECT_EQ(qzDitherRow(s.get(), nullptr, dots), QZ_IMAGE_BAD_ARGUMENTS);
    EXPECT_EQ(qzDitherRow(s.get(), grey, nullptr), QZ_IMAGE_BAD_ARGUMENTS);
    // There is no result to check: the test passes if the call returns.
    qzDitherClose(nullptr);
}

} // namespace
