// Logos from image files: qzImageBlock, qzImagePreview and qzRegImage on files written by Pillow
// and ImageMagick (make_image_files.py, run once into a temporary folder), the pure scaling and
// dithering steps, and definitions that mix image blocks with BMP paths into a plain-file port.
#include "image/image_pipeline.h"
#include "qz4100.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <spng.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using qz::testing::TempDir;
using qz::testing::toHex;
using Bytes = std::vector<std::uint8_t>;

// The picture files, made once for every test of this program.
class Files {
public:
    // The function-local static is built on the first call, so the script runs when a test first
    // needs a picture, and later calls return the same object and folder.
    static const Files &get() {
        static Files files;
        return files;
    }
    std::string path(const std::string &name) const { return m_dir.path(name); }
    bool made() const { return m_made; }

private:
    // A constructor has no result to hand back, so the outcome of the script is kept in m_made and
    // SetUp of the fixture turns a failure into a failed test.
    Files() {
        const std::string command =
            std::string(QZ_TEST_PYTHON) + " " + QZ_TEST_MAKE_FILES + " " + m_dir.path();
        m_made = std::system(command.c_str()) == 0;
    }
    TempDir m_dir;
    bool m_made = false;
};

// The name is not checked: a missing file still gives a path, which the refusal tests use, and an
// empty name stands for the folder itself.
std::string file(const std::string &name) {
    return Files::get().path(name);
}

// The block stays empty when the size query ends in any code but QZ_IMAGE_BUFFER_SMALL, so check
// rc before reading header bytes or dots.
struct Converted {
    std::int32_t rc = -1;
    Bytes block;
};

// qzImageBlock as a caller uses it: asks for the size, then converts into a buffer that fits.
Converted convert(const std::string &path, int dither, int maxWidth = 0, int threshold = -1) {
    Converted c;
    std::int32_t needed = -1;
    // A null buffer with capacity 0 is the size query. A picture that converts answers it with
    // QZ_IMAGE_BUFFER_SMALL and its size in needed; any other code is final and goes back to the
    // test.
    c.rc = qzImageBlock(path.c_str(), dither, maxWidth, threshold, nullptr, 0, &needed);
    if (c.rc != QZ_IMAGE_BUFFER_SMALL)
        return c;
    c.block.resize(std::size_t(needed));
    // Starting from -1 makes the comparison below fail if the second call leaves the size unset.
    std::int32_t got = -1;
    c.rc = qzImageBlock(path.c_str(), dither, maxWidth, threshold, reinterpret_cast<char *>(c.block.data()),
                        needed, &got);
    EXPECT_EQ(got, needed);
    return c;
}

// The dots of a block: X and Y from its header, dot (x, y) of the 8X by 8Y area from the top left.
struct Dots {
    // Only a reference to the bytes is kept, so the block must outlive this object.
    // Dots(convert(...).block).black(x, y) works because the temporary lives until the end of the
    // full expression.
    explicit Dots(const Bytes &b) : block(b) {
        // The header holds two 16-bit numbers, low byte first, in units of 8 dots: 48 00 12 00
        // gives X = 72 and Y = 18, an area of 576 by 144 dots. A block without a full header gives
        // 0 by 0.
        X = b.size() >= 4 ? b[0] | b[1] << 8 : 0;
        Y = b.size() >= 4 ? b[2] | b[3] << 8 : 0;
    }
    // The data runs column by column, Y bytes for each dot column, with the topmost dot in the
    // high bit. With Y = 2, dot (20, 11) is in byte 4 + 20 * 2 + 1 = 45 under the mask 0x80 >> 3 =
    // 0x10. Coordinates are not checked: keep x below 8X and y below 8Y.
    bool black(unsigned x, unsigned y) const { return block[4 + x * Y + y / 8] & (0x80 >> (y % 8)); }
    // The fraction of black dots in columns [x0, x1) of the bottom `rows` rows.
    double blackShare(unsigned x0, unsigned x1, unsigned rows) const {
        unsigned n = 0;
        // Rows are counted from the bottom because the padding up to a multiple of 8 sits above
        // the picture: 300 rows in an area of 304 start at y = 4. The arithmetic is unsigned, so
        // rows must be from 1 to 8Y and x1 must be greater than x0.
        for (unsigned x = x0; x < x1; ++x)
            for (unsigned y = 8 * Y - rows; y < 8 * Y; ++y)
                n += black(x, y);
        return double(n) / double((x1 - x0) * rows);
    }
    const Bytes &block;
    unsigned X = 0, Y = 0;
};

// The registered list and the setColor level outlive a single call, so both are reset before and
// after each test. Without that, a test that fills the list or changes the level would alter the
// results of the next one.
class ImageLogoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so a failed script is reported
        // as such and not as a string of files that cannot be opened.
        ASSERT_TRUE(Files::get().made()) << "make_image_files.py failed";
        RegBitmap(nullptr);
        setColor(143);
    }
    void TearDown() override {
        RegBitmap(nullptr);
        setColor(143);
    }
};

// --- every kind of file reads as the picture it shows

struct KindCase {
    const char *file;
};

class FileKindTest : public ImageLogoTest, public ::testing::WithParamInterface<KindCase> {};

// The bands picture at the threshold 128 prints B B W B B W W W in 8-column bands, all 16 rows.
TEST_P(FileKindTest, BandsPrintByTheirLuminance) {
    const Converted c = convert(file(GetParam().file), QZ_DITHER_THRESHOLD, 0, 128);
    ASSERT_EQ(c.rc, QZ_IMAGE_OK);
    // 64 x 16 dots make X = 8 and Y = 2: 4 header bytes and 64 columns of 2 bytes, 132 in all.
    ASSERT_EQ(c.block.size(), 4u + 8 * 8 * 2);
    EXPECT_EQ(toHex(Bytes(c.block.begin(), c.block.begin() + 4)), "08 00 02 00");
    const Dots d(c.block);
    const char *pattern = "BBWBBWWW";
    // x / 8 picks the letter of the band. ASSERT ends the test at the first wrong dot, so a
    // misread picture does not print up to 1024 failures.
    for (unsigned x = 0; x < 64; ++x)
        for (unsigned y = 0; y < 16; ++y)
            ASSERT_EQ(d.black(x, y), pattern[x / 8] == 'B') << "dot " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(RealTools, FileKindTest,
                         ::testing::Values(KindCase{"bands-rgb.png"}, KindCase{"bands-grey.png"},
                                           KindCase{"bands-rgba.png"}, KindCase{"bands-palette.png"},
                                           KindCase{"bands-16.png"}, KindCase{"bands-grey16.png"},
                                           KindCase{"bands-interlaced.png"}, KindCase{"bands-no-end-chunk.png"},
                                           KindCase{"bands.jpg"},
                                           KindCase{"bands-magick.jpg"}, KindCase{"bands-24.bmp"},
                                           KindCase{"bands-8.bmp"}, KindCase{"bands-magick.bmp"},
                                           KindCase{"bands-rle8.bmp"}),
                         [](const auto &info) {
                             // GoogleTest takes only letters, digits and underscores in the name
                             // of a case, and the names must differ: bands-rgb.png becomes
                             // bands_rgb_png. The cast is needed because isalnum is undefined for
                             // negative char values.
                             std::string name = info.param.file;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// --- black and white pictures give the classic block byte for byte

class BlackAndWhiteTest : public ImageLogoTest, public ::testing::WithParamInterface<int> {};

TEST_P(BlackAndWhiteTest, SameBlockAsTheClassicConversionOfTheBmp) {
    // The reference comes from the BMP, since the classic method refuses PNG files. The methods
    // under test must agree with it because a picture of pure black and white leaves no rounding
    // error to spread to other dots.
    const Converted classic = convert(file("logo-bw.bmp"), QZ_DITHER_CLASSIC);
    ASSERT_EQ(classic.rc, QZ_IMAGE_OK);
    // Both sides round up to whole groups of 8 dots, so the block covers 80 x 32 dots and takes
    // 324 bytes.
    ASSERT_EQ(classic.block.size(), 4u + 10 * 8 * 4); // 77 x 29 -> X 10, Y 4
    for (const char *name : {"logo-bw.png", "logo-bw-grey.png", "logo-bw.bmp"}) {
        const Converted c = convert(file(name), GetParam());
        ASSERT_EQ(c.rc, QZ_IMAGE_OK) << name;
        EXPECT_EQ(toHex(c.block), toHex(classic.block)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, BlackAndWhiteTest,
                         ::testing::Values(QZ_DITHER_FLOYD_STEINBERG, QZ_DITHER_ATKINSON, QZ_DITHER_BAYER,
                                           QZ_DITHER_THRESHOLD));

TEST_F(ImageLogoTest, ClassicBlockIsWhatDefBitmapSends) {
    TempDir dir;
    const std::string port = dir.touch("port.bin");
    ASSERT_EQ(DefBitmap(file("logo-bw.bmp").c_str(), port.c_str(), 0, 0), 0);
    const std::string sent = qz::testing::readFile(port);
    // The picture is 77 dots wide, so the limit of 576 changes nothing and the block can match the
    // unscaled one sent from the BMP.
    const Converted png = convert(file("logo-bw.png"), QZ_DITHER_FLOYD_STEINBERG, 576);
    ASSERT_EQ(png.rc, QZ_IMAGE_OK);
    // The third byte is the number of images, 01 here and 03 in the list test below; the block
    // follows it unchanged.
    EXPECT_EQ(toHex(sent), "1c 71 01 " + toHex(png.block));
}

// The classic method follows setColor, or the threshold given; non-BMP files have no classic form.
TEST_F(ImageLogoTest, ClassicMethodTakesTheDarknessThreshold) {
    // Column 44 lies in the sixth band (44 / 8 = 5), the grey one, and column 20 in the third, the
    // green one.
    const std::string bmp = file("bands-24.bmp");
    // Grey 136 is below the default 143: black; below 130 it is not.
    EXPECT_TRUE(Dots(convert(bmp, QZ_DITHER_CLASSIC).block).black(44, 3));
    // The threshold argument counts for this call alone; setColor below changes what later calls
    // with -1 use, until TearDown puts 143 back.
    EXPECT_FALSE(Dots(convert(bmp, QZ_DITHER_CLASSIC, 0, 130).block).black(44, 3));
    setColor(130);
    EXPECT_FALSE(Dots(convert(bmp, QZ_DITHER_CLASSIC).block).black(44, 3));
    // Green (0, 255, 0) prints black by the classic any-channel rule, white by its luminance.
    EXPECT_TRUE(Dots(convert(bmp, QZ_DITHER_CLASSIC).block).black(20, 3));
    // With -1 the threshold method uses 128, not the setColor level, and the luminance of pure
    // green is above that.
    EXPECT_FALSE(Dots(convert(bmp, QZ_DITHER_THRESHOLD).block).black(20, 3));
    EXPECT_EQ(convert(file("bands-rgb.png"), QZ_DITHER_CLASSIC).rc, QZ_IMAGE_UNSUPPORTED);
    EXPECT_EQ(convert(file("bands.jpg"), QZ_DITHER_CLASSIC).rc, QZ_IMAGE_UNSUPPORTED);
}

// --- alpha, scaling, dithering

TEST_F(ImageLogoTest, AlphaIsLaidOverWhite) {
    // Columns 0-7 transparent black, 8-15 opaque black, 16-23 black at alpha 128 (level 127).
    const Converted at128 = convert(file("alpha.png"), QZ_DITHER_THRESHOLD, 0, 128);
    // Black at alpha 128 over white leaves 255 - 128 = 127. A dot is black when its level is below
    // the threshold, so 127 prints at 128 and stays white at 127; the two conversions together pin
    // the level exactly.
    const Converted at127 = convert(file("alpha.png"), QZ_DITHER_THRESHOLD, 0, 127);
    ASSERT_EQ(at128.rc, QZ_IMAGE_OK);
    ASSERT_EQ(at127.rc, QZ_IMAGE_OK);
    for (unsigned x = 0; x < 24; ++x) {
        EXPECT_EQ(Dots(at128.block).black(x, 4), x >= 8) << x;
        EXPECT_EQ(Dots(at127.block).black(x, 4), x >= 8 && x < 16) << x;
    }
}

// The black columns and rows are those of the scaled picture before padding; the header gives the
// padded area in groups of 8 dots.
struct ScaleCase {
    int maxWidth;
    const char *header; // xL xH yL yH
    unsigned blackColumns, rows;
};

class ScaleTest : public ImageLogoTest, public ::testing::WithParamInterface<ScaleCase> {};

// 1200 x 300, the left half black: scaled to 576 wide it is 576 x 144 with 288 black columns.
TEST_P(ScaleTest, WiderPicturesShrinkToTheWidthAspectKept) {
    const ScaleCase &s = GetParam();
    const Converted c = convert(file("wide.png"), QZ_DITHER_FLOYD_STEINBERG, s.maxWidth);
    ASSERT_EQ(c.rc, QZ_IMAGE_OK);
    // For 576 the sides are 576 / 8 = 72 (0x48) and 144 / 8 = 18 (0x12). Unscaled, 1200 / 8 = 150
    // (0x96), and 300 / 8 rounds up to 38 (0x26).
    EXPECT_EQ(toHex(Bytes(c.block.begin(), c.block.begin() + 4)), s.header);
    const Dots d(c.block);
    // Exact comparison works because the black edge falls on a whole column at each width, such as
    // 600 * 576 / 1200 = 288, so no column mixes black and white into a grey that would be
    // dithered.
    EXPECT_EQ(d.blackShare(0, s.blackColumns, s.rows), 1.0);
    EXPECT_EQ(d.blackShare(s.blackColumns, 8 * d.X, 8 * d.Y), 0.0);
    // At full size the 300 rows sit in an area of 304, so the share over the whole area must be
    // 600 * 300 / (1200 * 304). A black dot in the 4 padding rows would raise it.
    EXPECT_EQ(d.blackShare(0, 8 * d.X, 8 * d.Y), double(s.blackColumns * s.rows) / (64.0 * d.X * d.Y))
        << "the rows above the picture are blank";
}

// A width of 0 sets no limit, and a limit equal to or above the picture's own width leaves its
// size alone: pictures are shrunk but not enlarged.
INSTANTIATE_TEST_SUITE_P(Widths, ScaleTest,
                         ::testing::Values(ScaleCase{576, "48 00 12 00", 288, 144},
                                           ScaleCase{384, "30 00 0c 00", 192, 96},
                                           ScaleCase{0, "96 00 26 00", 600, 300},
                                           ScaleCase{1200, "96 00 26 00", 600, 300},
                                           ScaleCase{5000, "96 00 26 00", 600, 300}));

TEST(AreaScaler, AveragesTheAreaEachOutputPixelCovers) {
    qz::image::GreyPicture out;
    // The target size has to be in the output picture before the scaler is built on it.
    qz::image::scaledSize(3, 2, 2, out.width, out.height);
    ASSERT_EQ(out.width, 2u);
    ASSERT_EQ(out.height, 1u); // 2 * 2 / 3 = 1.33
    qz::image::AreaScaler scaler(3, 2, out);
    const std::uint8_t rows[2][3] = {{0, 90, 180}, {0, 90, 180}};
    // Both source rows fall into the single output row, so the pixels are read only after the
    // second call.
    scaler.addRow(rows[0]);
    scaler.addRow(rows[1]);
    // Output 0 covers source 0 and half of source 1: (0 + 45) / 1.5 = 30; output 1: (45 + 180) / 1.5.
    EXPECT_EQ(int(out.pixels[0]), 30);
    EXPECT_EQ(int(out.pixels[1]), 150);

    qz::image::GreyPicture half;
    // The exact height would be 1 * 2 / 4 = 0.5; the checks below rely on it coming out as at
    // least one row.
    qz::image::scaledSize(4, 1, 2, half.width, half.height);
    qz::image::AreaScaler halve(4, 1, half);
    const std::uint8_t row[4] = {0, 255, 255, 255};
    halve.addRow(row);
    EXPECT_EQ(int(half.pixels[0]), 128); // 127.5 rounds up
    EXPECT_EQ(int(half.pixels[1]), 255);
}

struct DitherCase {
    const char *name;
    int method;
    double rampTolerance;     // per 32-column band of the ramp, against 1 - level / 255
    double greyLow, greyHigh; // black share of a flat 50 % grey
};

class DitherTest : public ImageLogoTest, public ::testing::WithParamInterface<DitherCase> {};

TEST_P(DitherTest, BlackShareFollowsTheGreyLevel) {
    const DitherCase &p = GetParam();
    const Converted ramp = convert(file("ramp.png"), p.method);
    ASSERT_EQ(ramp.rc, QZ_IMAGE_OK);
    const Dots d(ramp.block);
    for (unsigned band = 0; band < 8; ++band) {
        // The level of a ramp column is its number, so band 0 holds levels 0 to 31 with a mean of
        // 15.5 and should be 1 - 15.5 / 255 = 0.94 black; band 7 has a mean of 239.5 and should be
        // 0.06 black.
        const double want = 1.0 - (32.0 * band + 15.5) / 255.0;
        EXPECT_NEAR(d.blackShare(32 * band, 32 * band + 32, 64), want, p.rampTolerance) << "band " << band;
    }
    const Converted grey = convert(file("grey50.png"), p.method);
    ASSERT_EQ(grey.rc, QZ_IMAGE_OK);
    const double share = Dots(grey.block).blackShare(0, 128, 64);
    // Two bounds instead of one tolerance let a case demand an exact share: Bayer has 0.5 for
    // both, so precisely half the dots must be black.
    EXPECT_GE(share, p.greyLow);
    EXPECT_LE(share, p.greyHigh);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, DitherTest,
    ::testing::Values(DitherCase{"FloydSteinberg", QZ_DITHER_FLOYD_STEINBERG, 0.03, 0.48, 0.52},
                      // Atkinson drops a quarter of the error: light and dark ends clip, the middle holds.
                      DitherCase{"Atkinson", QZ_DITHER_ATKINSON, 0.13, 0.45, 0.55},
                      DitherCase{"Bayer", QZ_DITHER_BAYER, 0.03, 0.5, 0.5}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ImageLogoTest, ThresholdIsExact) {
    // The values cover the default and both ends: -1 acts as 128, 0 prints nothing, and 255 leaves
    // only column 255 white.
    for (int t : {-1, 0, 1, 128, 200, 255}) {
        const Converted c = convert(file("ramp.png"), QZ_DITHER_THRESHOLD, 0, t);
        ASSERT_EQ(c.rc, QZ_IMAGE_OK);
        const int below = t < 0 ? 128 : t;
        for (unsigned x = 0; x < 256; ++x)
            ASSERT_EQ(Dots(c.block).black(x, 10), int(x) < below) << "threshold " << t << " column " << x;
    }
}

// --- registration mixed with BMP paths, into a plain-file port

TEST_F(ImageLogoTest, DefBitmapSendsPathsAndImageBlocksInListOrder) {
    TempDir dir;
    const std::string port = dir.touch("port.bin");
    std::int32_t count = -1;
    // Paths and image blocks share one list and one numbering, so the three registrations report
    // 1, 2 and 3 entries whichever call made them.
    EXPECT_EQ(RegBitmap(file("black.bmp").c_str()), 1);
    EXPECT_EQ(qzRegImage(file("diag.png").c_str(), QZ_DITHER_FLOYD_STEINBERG, 576, -1, &count), QZ_IMAGE_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(RegBitmap(file("white.bmp").c_str()), 3);
    // A null file name sends the registered list, while a path, as in
    // ClassicBlockIsWhatDefBitmapSends, sends that one picture.
    ASSERT_EQ(DefBitmap(nullptr, port.c_str(), 0, 0), 0);
    EXPECT_EQ(toHex(qz::testing::readFile(port)),
              "1c 71 03 "
              "01 00 01 00 ff ff ff ff ff ff ff ff "
              "01 00 01 00 80 40 20 10 08 04 02 01 "
              "02 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // The definition emptied the list, image blocks included.
    EXPECT_EQ(DefBitmap(nullptr, port.c_str(), 0, 0), QZ_DEF_NOTHING);
}

TEST_F(ImageLogoTest, RegBitmapWithoutAPathClearsImageBlocksToo) {
    std::int32_t count = -1;
    ASSERT_EQ(qzRegImage(file("diag.png").c_str(), QZ_DITHER_THRESHOLD, 0, -1, &count), QZ_IMAGE_OK);
    EXPECT_EQ(count, 1);
    // An empty path clears the list just as a null one does, and 0 is the number of entries left.
    EXPECT_EQ(RegBitmap(""), 0);
    EXPECT_EQ(DefBitmap(nullptr, "/dev/null", 0, 0), QZ_DEF_NOTHING);
}

TEST_F(ImageLogoTest, TheListHoldsAtMost255EntriesOfBothKinds) {
    const std::string bmp = file("black.bmp");
    // Filling 254 places with paths leaves one for an image block, which shows that the limit
    // counts both kinds together. The number of images is sent as a single byte, which can hold no
    // more than 255.
    for (int i = 1; i <= 254; ++i)
        ASSERT_EQ(RegBitmap(bmp.c_str()), i);
    std::int32_t count = -1;
    EXPECT_EQ(qzRegImage(file("diag.png").c_str(), QZ_DITHER_BAYER, 0, -1, &count), QZ_IMAGE_OK);
    EXPECT_EQ(count, 255);
    EXPECT_EQ(qzRegImage(file("diag.png").c_str(), QZ_DITHER_BAYER, 0, -1, &count), QZ_IMAGE_LIST_FULL);
    EXPECT_EQ(count, 255);
    EXPECT_EQ(RegBitmap(bmp.c_str()), QZ_REG_LIST_FULL);
    // A failed conversion leaves the list as it was.
    RegBitmap(nullptr);
    // The list was emptied just before, so a count of 0 shows that the refused file added no
    // entry.
    EXPECT_EQ(qzRegImage(file("notes.txt").c_str(), QZ_DITHER_BAYER, 0, -1, &count), QZ_IMAGE_UNSUPPORTED);
    EXPECT_EQ(count, 0);
    const std::string longPath(600, 'a');
    EXPECT_EQ(qzRegImage(longPath.c_str(), QZ_DITHER_BAYER, 0, -1, &count), QZ_IMAGE_PATH_TOO_LONG);
}

// --- refusals

struct ErrorCase {
    const char *name;
    const char *file; // in the files folder; "" for the folder itself, nullptr for a null path
    int dither, maxWidth, threshold;
    int expected;
};

class ErrorTest : public ImageLogoTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTest, RefusedWithItsCode) {
    const ErrorCase &e = GetParam();
    // The string must stay in scope for the whole test, because arg points into it.
    const std::string path = e.file ? file(e.file) : std::string();
    const char *arg = e.file ? path.c_str() : nullptr;
    // The buffer is roomy so that its size does not decide the result. The 0x5A fill and the -7
    // are marks that would show a write made in spite of the refusal.
    std::vector<char> block(65536, 0x5A);
    std::int32_t bytes = -7;
    EXPECT_EQ(qzImageBlock(arg, e.dither, e.maxWidth, e.threshold, block.data(), std::int32_t(block.size()),
                           &bytes),
              e.expected);
    EXPECT_EQ(bytes, -7) << "nothing is reported on a refusal";
    EXPECT_EQ(block[0], 0x5A);
    // Unlike the byte count above, the entry count is reported on a refusal too: it goes from -1
    // to 0, the size of the still empty list.
    std::int32_t count = -1;
    EXPECT_EQ(qzRegImage(arg, e.dither, e.maxWidth, e.threshold, &count), e.expected);
    EXPECT_EQ(count, 0);
}

// The oversized pictures are refused even with a width of 576, because the limits apply to the
// size the file claims and not to the size after scaling.
INSTANTIATE_TEST_SUITE_P(
    Files, ErrorTest,
    ::testing::Values(ErrorCase{"Missing", "no-such-file.png", 0, 0, -1, QZ_IMAGE_CANNOT_OPEN},
                      ErrorCase{"Folder", "", 0, 0, -1, QZ_IMAGE_CANNOT_OPEN},
                      ErrorCase{"TextFile", "notes.txt", 0, 0, -1, QZ_IMAGE_UNSUPPORTED},
                      ErrorCase{"TruncatedPng", "truncated.png", 0, 0, -1, QZ_IMAGE_CORRUPT},
                      ErrorCase{"PngDataNotMatchingItsCrc", "damaged-data.png", 0, 0, -1, QZ_IMAGE_CORRUPT},
                      ErrorCase{"InterlacedPngDataNotMatchingItsCrc", "damaged-interlaced.png", 0, 0, -1,
                                QZ_IMAGE_CORRUPT},
                      ErrorCase{"TruncatedJpeg", "truncated.jpg", 0, 0, -1, QZ_IMAGE_CORRUPT},
                      ErrorCase{"TruncatedBmp", "truncated.bmp", 0, 0, -1, QZ_IMAGE_CORRUPT},
                      ErrorCase{"TruncatedBmpClassic", "truncated.bmp", 4, 0, -1, QZ_IMAGE_CORRUPT},
                      ErrorCase{"Claims100000Square", "huge.png", 0, 576, -1, QZ_IMAGE_TOO_LARGE},
                      ErrorCase{"JpegClaims60000Square", "huge.jpg", 0, 576, -1, QZ_IMAGE_TOO_LARGE},
                      ErrorCase{"BmpClaims100000Square", "huge.bmp", 0, 576, -1, QZ_IMAGE_TOO_LARGE},
                      ErrorCase{"BmpClaims100000SquareClassic", "huge.bmp", 4, 0, -1, QZ_IMAGE_TOO_LARGE},
                      ErrorCase{"SideAboveTheLimit", "wide-side.png", 0, 576, -1, QZ_IMAGE_TOO_LARGE},
                      ErrorCase{"MorePixelsThanTheLimit", "many-pixels.png", 0, 576, -1, QZ_IMAGE_TOO_LARGE},
                      ErrorCase{"NullPath", nullptr, 0, 0, -1, QZ_IMAGE_BAD_ARGUMENTS},
                      ErrorCase{"UnknownDither", "diag.png", 5, 0, -1, QZ_IMAGE_BAD_ARGUMENTS},
                      ErrorCase{"NegativeDither", "diag.png", -1, 0, -1, QZ_IMAGE_BAD_ARGUMENTS},
                      ErrorCase{"NegativeWidth", "diag.png", 0, -1, -1, QZ_IMAGE_BAD_ARGUMENTS},
                      ErrorCase{"ThresholdBelow", "diag.png", 3, 0, -2, QZ_IMAGE_BAD_ARGUMENTS},
                      ErrorCase{"ThresholdAbove", "diag.png", 3, 0, 256, QZ_IMAGE_BAD_ARGUMENTS}),
    [](const auto &info) { return std::string(info.param.name); });

// A text chunk that would inflate to 64 MB is never inflated: the 8 x 8 white picture converts.
TEST_F(ImageLogoTest, AncillaryChunkBombIsSkipped) {
    const Converted c = convert(file("text-bomb.png"), QZ_DITHER_FLOYD_STEINBERG);
    ASSERT_EQ(c.rc, QZ_IMAGE_OK);
    EXPECT_EQ(toHex(c.block), "01 00 01 00 00 00 00 00 00 00 00 00");
}

TEST_F(ImageLogoTest, EmptyPathAndNullPointersAreBadArguments) {
    // 64 bytes are more than the 12 that diag.png needs, so each refusal below comes from the
    // argument being tested.
    char block[64];
    std::int32_t bytes = 0;
    EXPECT_EQ(qzImageBlock("", 0, 0, -1, block, 64, &bytes), QZ_IMAGE_BAD_ARGUMENTS);
    EXPECT_EQ(qzImageBlock(file("diag.png").c_str(), 0, 0, -1, block, 64, nullptr), QZ_IMAGE_BAD_ARGUMENTS);
    // A null buffer is accepted only together with capacity 0, the size query that convert makes.
    EXPECT_EQ(qzImageBlock(file("diag.png").c_str(), 0, 0, -1, nullptr, 64, &bytes), QZ_IMAGE_BAD_ARGUMENTS);
    EXPECT_EQ(qzImageBlock(file("diag.png").c_str(), 0, 0, -1, block, -1, &bytes), QZ_IMAGE_BAD_ARGUMENTS);
    EXPECT_EQ(qzImagePreview(file("diag.png").c_str(), 0, 0, -1, nullptr), QZ_IMAGE_BAD_ARGUMENTS);
    EXPECT_EQ(qzImagePreview(file("diag.png").c_str(), 0, 0, -1, ""), QZ_IMAGE_BAD_ARGUMENTS);
    // This call does register a block; TearDown removes it again.
    EXPECT_EQ(qzRegImage(file("diag.png").c_str(), 0, 0, -1, nullptr), QZ_IMAGE_OK) << "count may be null";
}

TEST_F(ImageLogoTest, TooSmallABufferGetsTheSizeAndStaysUntouched) {
    // The 8 x 8 picture needs 4 header bytes and 8 data bytes, so 11 is one byte short and 12 is
    // an exact fit.
    std::vector<char> block(11, 0x5A);
    std::int32_t bytes = 0;
    EXPECT_EQ(qzImageBlock(file("diag.png").c_str(), 0, 0, -1, block.data(), 11, &bytes),
              QZ_IMAGE_BUFFER_SMALL);
    EXPECT_EQ(bytes, 12);
    EXPECT_EQ(std::vector<char>(11, 0x5A), block);
    block.resize(12);
    EXPECT_EQ(qzImageBlock(file("diag.png").c_str(), 0, 0, -1, block.data(), 12, &bytes), QZ_IMAGE_OK);
    EXPECT_EQ(toHex(std::string(block.begin(), block.end())), "01 00 01 00 80 40 20 10 08 04 02 01");
}

// --- preview

struct SpngFree {
    // As the deleter of a unique_ptr this frees the context on the early returns of decodePng as
    // well.
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

// Decodes a PNG into grey levels (0 black, 255 white), with its width and height.
Bytes decodePng(const std::string &path, std::uint32_t &width, std::uint32_t &height, spng_ihdr &ihdr) {
    // libspng reads from this buffer while it decodes, so the string is declared before the
    // context and is destroyed after it.
    const std::string png = qz::testing::readFile(path);
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    spng_set_png_buffer(ctx.get(), png.data(), png.size());
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0)
        return {};
    width = ihdr.width;
    height = ihdr.height;
    std::size_t size = 0;
    spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
    Bytes rgba(size);
    if (spng_decode_image(ctx.get(), rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0)
        return {};
    // In a grey picture red, green and blue are equal, so the first of each four bytes is the
    // level. An empty result means the file did not decode.
    Bytes grey(size / 4);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = rgba[4 * i];
    return grey;
}

TEST_F(ImageLogoTest, PreviewShowsTheBlockDotForDot) {
    TempDir dir;
    const std::string preview = dir.path("preview.png");
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the preview is written over it.
    std::ofstream(preview) << "an older, longer file that the preview replaces entirely";
    const std::string source = file("logo-bw.png");
    ASSERT_EQ(qzImagePreview(source.c_str(), QZ_DITHER_ATKINSON, 576, -1, preview.c_str()), QZ_IMAGE_OK);
    // The method and width must match those of the preview call, or the dots could rightly differ.
    const Converted c = convert(source, QZ_DITHER_ATKINSON, 576);
    ASSERT_EQ(c.rc, QZ_IMAGE_OK);
    std::uint32_t w = 0, h = 0;
    spng_ihdr ihdr{};
    const Bytes grey = decodePng(preview, w, h, ihdr);
    ASSERT_FALSE(grey.empty());
    EXPECT_EQ(int(ihdr.bit_depth), 1);
    EXPECT_EQ(int(ihdr.color_type), SPNG_COLOR_TYPE_GRAYSCALE);
    const Dots d(c.block);
    // The preview shows the padded area, not the bare picture: 80 x 32 for a logo of 77 x 29.
    ASSERT_EQ(w, 8 * d.X);
    ASSERT_EQ(h, 8 * d.Y);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            ASSERT_EQ(grey[y * w + x] == 0, d.black(x, y)) << x << "," << y;
    // Only the preview is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ImageLogoTest, PreviewIntoAFolderThatCannotTakeItFails) {
    TempDir dir;
    const std::string source = file("diag.png");
    // The parent folder does not exist, and the call must fail rather than create it; the entry
    // count below would reveal a new folder.
    EXPECT_EQ(qzImagePreview(source.c_str(), 0, 0, -1, dir.path("missing/preview.png").c_str()),
              QZ_IMAGE_CANNOT_OPEN);
    // Here the target name belongs to a folder, which must stay in place as the only entry.
    std::filesystem::create_directory(dir.path("taken"));
    EXPECT_EQ(qzImagePreview(source.c_str(), 0, 0, -1, dir.path("taken").c_str()), QZ_IMAGE_CANNOT_OPEN);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "nothing left behind";
    // With a source that cannot be decoded the target must not appear at all, not even as an empty
    // file.
    EXPECT_EQ(qzImagePreview(file("truncated.png").c_str(), 0, 0, -1, dir.path("p.png").c_str()),
              QZ_IMAGE_CORRUPT);
    EXPECT_FALSE(qz::testing::exists(dir.path("p.png")));
}

} // namespace
