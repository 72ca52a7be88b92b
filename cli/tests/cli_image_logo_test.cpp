// qz logo define with PNG and JPEG files (and BMP files given --dither or --width): the bytes on
// the port are the library's own image blocks for the settings asked for, a pure black-and-white
// PNG gives exactly the message of the same picture as BMP, the preview shows the dots sent, and
// bad pictures are named with the conversion's result in words. Pictures are written by the
// real encoders (libspng, libjpeg).
#include "bitmap_writer.h"
#include "fsq_preview.h"
#include "qz_runner.h"
#include "test_support.h"

#include "qz4100.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <spng.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <ostream>

namespace qz::testing {
namespace {

// False comes back only when the file cannot be opened or closed. An encoder error goes to
// libjpeg's standard handler, which ends the process, so it never shows as a result here.
bool writeJpeg(const std::string &path, int w, int h, const Grey &grey) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it, and err must live as long as c.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. The quality comes after them
    // because jpeg_set_defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(3 * w));
    // Grey goes in as three equal samples per pixel, 300 bytes for a row of ramp.jpg. libjpeg
    // needs all image_height rows before jpeg_finish_compress, or it raises an error.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<JSAMPLE>(grey(x, y));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    // Finishing flushes the encoder's buffer into f, so the file is closed afterwards; the result
    // of fclose then also catches a last write that failed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

// A PNG that claims w x h pixels in a well-formed header and holds no pixel data.
void writePngHeaderOnly(const std::string &path, std::uint32_t w, std::uint32_t h) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // PNG stores its numbers high byte first: 70000 is 0x00011170 and becomes 00 01 11 70.
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The length counts the data alone, while the checksum runs over type and data. IEND therefore
    // has length 0 but still a checksum of its four letters. With a wrong checksum a decoder could
    // refuse the file for that instead of for its size.
    const auto chunk = [&](const std::string &type, const std::string &data) {
        const std::string body = type + data;
        const auto crc =
            crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
    };
    // The explicit length 5 keeps the zero bytes, at which a plain C string would end. With the
    // two sizes the header data comes to 4 + 4 + 5 = 13 bytes.
    png += chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\x00\x00\x00", 5));
    png += chunk("IEND", "");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before qz is started on it.
    std::ofstream(path, std::ios::binary) << png;
}

// A 30 x 20 ring with a diagonal (widths and heights that are not multiples of 8).
int ring(int x, int y) {
    // The values are only 0 and 255, so the picture holds no grey that a dithering method could
    // spread. The diagonal leaves through the bottom row at x = 19.
    return x == 0 || y == 0 || x == 29 || y == 19 || x == y ? 0 : 255;
}
// A 10 x 3 bar of every third column.
int bar(int x, int) {
    // Columns 0, 3, 6 and 9 are black, so both the first and the last column of the ten carry ink.
    return x % 3 == 0 ? 0 : 255;
}
// A 100 x 40 grey ramp from black to white with a black frame: every method gives other dots.
int ramp(int x, int y) {
    // Integer division gives 2 at x = 1, 128 at x = 50 and 252 at x = 98. The frame takes x = 99,
    // so full white is not reached.
    return x == 0 || y == 0 || x == 99 || y == 39 ? 0 : x * 255 / 99;
}

// The bitmap is first made as an all-false picture, since fromPicture asks a yes or no per dot,
// and its colour bytes are then overwritten with the grey. All three bytes of a pixel are equal,
// so the colour order does not matter.
bool writeBmp(const std::string &path, int w, int h, const Grey &grey) {
    bmptest::Bmp bmp = bmptest::fromPicture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 24,
                                            [](auto, auto) { return false; });
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                bmp.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(3 * x + k)] =
                    static_cast<std::uint8_t>(grey(x, y));
    return bmptest::writeFile(path, bmp.bytes());
}

class ImageLogoTest : public CliTest {
protected:
    // Each picture gets the same base name as PNG and as BMP, so a test can change the extension
    // to reach its twin. A failed ASSERT here keeps the test body from running on missing files.
    void SetUp() override {
        for (const auto &[name, w, h, grey] :
             {std::tuple{"ring", 30, 20, Grey(ring)}, std::tuple{"bar", 10, 3, Grey(bar)},
              std::tuple{"ramp", 100, 40, Grey(ramp)}}) {
            ASSERT_TRUE(writePng(dir.path(std::string(name) + ".png"), w, h, grey));
            ASSERT_TRUE(writeBmp(dir.path(std::string(name) + ".bmp"), w, h, grey));
        }
        ASSERT_TRUE(writeJpeg(dir.path("ramp.jpg"), 100, 40, ramp));
    }
    // The FS q message the library's classic conversion makes of BMP files.
    std::string classicMessage(const std::vector<std::string> &files) {
        // A file of its own keeps the reference message apart from the one qz writes to the test's
        // port.
        const std::string p = port("classic.bin");
        // DefBitmap is given no file names, so the list is state the library keeps between calls,
        // in the order of the RegBitmap calls. The null calls stand on both sides of that use.
        RegBitmap(nullptr);
        for (const std::string &f : files)
            RegBitmap(dir.path(f).c_str());
        EXPECT_EQ(DefBitmap(nullptr, p.c_str(), 0, 0), 0);
        RegBitmap(nullptr);
        return contents(p);
    }
    // The library's image block for one file.
    std::string imageBlock(const std::string &file, int dither, int width, int threshold) {
        // The buffer is larger than the blocks these pictures need: ramp at full size takes about
        // 500 bytes. The library reports the length used, and the string is cut to it below.
        std::string block(1 << 16, '\0');
        int32_t length = 0;
        // EXPECT is used because ASSERT can only leave a function that returns nothing; after a
        // failure the test goes on with whatever block there is.
        EXPECT_EQ(qzImageBlock(dir.path(file).c_str(), dither, width, threshold, block.data(),
                               static_cast<int32_t>(block.size()), &length),
                  QZ_IMAGE_OK)
            << file;
        block.resize(static_cast<std::size_t>(length));
        return block;
    }
};

// ---- a pure black-and-white PNG is the BMP of the same picture

class SameAsBmpTest : public ImageLogoTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(SameAsBmpTest, MessageIsTheClassicOne) {
    std::vector<std::string> bmps;
    // The loop copies each name so that replace can change it: ring.png becomes ring.bmp, and
    // bar.bmp stays as it is. A name without a dot would make replace throw.
    for (std::string f : GetParam())
        bmps.push_back(f.replace(f.rfind('.'), std::string::npos, ".bmp"));
    const std::string p = port();
    std::vector<std::string> args{"logo", "define"};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    args.insert(args.end(), {"--port", p});
    const Outcome r = qz(args);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Comparing hex text makes a mismatch readable in the test output. The order of the files
    // counts too, as both messages hold the pictures in list order.
    EXPECT_EQ(hexOf(contents(p)), hexOf(classicMessage(bmps)));
}

// The second list mixes both formats in one message and has the bar in each of them. Test names
// come from the list length, Files1 and Files3, so another list needs a length of its own.
INSTANTIATE_TEST_SUITE_P(Lists, SameAsBmpTest,
                         ::testing::Values(std::vector<std::string>{"ring.png"},
                                           std::vector<std::string>{"bar.bmp", "ring.png", "bar.png"}),
                         [](const auto &info) { return "Files" + std::to_string(info.param.size()); });

// ---- the settings reach the conversion

struct MethodCase {
    // The typed options and the library's numbers describe the same request twice and must be kept
    // in step. Width 0 and threshold -1 stand for an option that was not given.
    const char *label;
    std::vector<std::string> args; // after "logo define"
    const char *file;
    int dither, width, threshold; // what the library is asked for
    const char *note;             // on standard error ("" for nothing)
};
// GoogleTest finds this by its name and argument types, and prints the label instead of the raw
// bytes of the struct.
void PrintTo(const MethodCase &c, std::ostream *os) {
    *os << c.label;
}

class MethodTest : public ImageLogoTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(MethodTest, SendsTheLibrarysBlockForTheSettings) {
    const MethodCase &c = GetParam();
    const std::string p = port();
    std::vector<std::string> args{"logo", "define", c.file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--port", p});
    const Outcome r = qz(args);
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string block = imageBlock(c.file, c.dither, c.width, c.threshold);
    // The message is FS q (1c 71), the count 01 and then the image block, with nothing after it.
    EXPECT_EQ(hexOf(contents(p)), "1c7101" + hexOf(block));
    // The block starts with its size in units of eight dots, low byte first: 40 / 8 = 5 gives 05
    // 00 and 16 / 8 = 2 gives 02 00.
    if (c.width)
        EXPECT_EQ(hexOf(block.substr(0, 4)), "05000200"); // 100 x 40 scaled to 40 x 16 dots
    // Settings other than the default must give other dots, or the case would prove nothing.
    if (c.dither != QZ_DITHER_FLOYD_STEINBERG || c.width)
        EXPECT_NE(block, imageBlock(c.file, QZ_DITHER_FLOYD_STEINBERG, 0, -1));
    // Same method and width but no threshold: a difference here shows that the number itself
    // reached the conversion.
    if (c.threshold >= 0)
        EXPECT_NE(block, imageBlock(c.file, c.dither, c.width, -1));
    // An empty note asks for complete silence on standard error, not merely for the absence of a
    // known text.
    if (*c.note)
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    else
        EXPECT_EQ(r.err, "");
}

// UnusedThreshold types 60 yet expects the block for -1: with Floyd-Steinberg the number changes
// no dots, and the note says so. Labels become test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Settings, MethodTest,
    ::testing::Values(
        MethodCase{"PngDefault", {}, "ramp.png", QZ_DITHER_FLOYD_STEINBERG, 0, -1, ""},
        MethodCase{"Atkinson", {"--dither", "atkinson"}, "ramp.png", QZ_DITHER_ATKINSON, 0, -1, ""},
        MethodCase{"Bayer", {"--dither", "bayer"}, "ramp.png", QZ_DITHER_BAYER, 0, -1, ""},
        MethodCase{"Threshold", {"--dither", "threshold"}, "ramp.png", QZ_DITHER_THRESHOLD, 0, -1, ""},
        MethodCase{"ThresholdAt60",
                   {"--dither", "threshold", "--threshold", "60"},
                   "ramp.png",
                   QZ_DITHER_THRESHOLD,
                   0,
                   60,
                   ""},
        MethodCase{"Width", {"--width", "40"}, "ramp.png", QZ_DITHER_FLOYD_STEINBERG, 40, -1, ""},
        MethodCase{"BmpWithDither", {"--dither", "atkinson"}, "ramp.bmp", QZ_DITHER_ATKINSON, 0, -1, ""},
        MethodCase{"BmpWithWidth", {"--width", "40"}, "ramp.bmp", QZ_DITHER_FLOYD_STEINBERG, 40, -1, ""},
        MethodCase{"Jpeg", {}, "ramp.jpg", QZ_DITHER_FLOYD_STEINBERG, 0, -1, ""},
        MethodCase{"UnusedThreshold",
                   {"--threshold", "60"},
                   "ramp.png",
                   QZ_DITHER_FLOYD_STEINBERG,
                   0,
                   -1,
                   "--threshold has no effect"}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- the preview is the dots sent

TEST_F(ImageLogoTest, DryRunPreviewIsTheLibrarysPreview) {
    const std::string p = port();
    const Outcome r = qz({"logo", "define", "ramp.jpg", "--width", "40", "--dither", "bayer", "--dry-run",
                          "--preview", "qz.png", "--port", p});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(contents(p), "") << "a dry run sent";
    // The 87 bytes are 3 for FS q and the count, 4 for the block's size and 40 columns of 2 bytes
    // each.
    EXPECT_EQ(r.out, "would define 1 NV image (FS q message of 87 bytes); nothing sent\n"
                     "  1: ramp.jpg, 40 x 16 dots, ordered (Bayer 8 x 8)\n");
    ASSERT_EQ(
        qzImagePreview(dir.path("ramp.jpg").c_str(), QZ_DITHER_BAYER, 40, -1, dir.path("lib.png").c_str()),
        QZ_IMAGE_OK);
    // Both files are decoded and compared as dots, so different PNG compression of equal pictures
    // would still pass.
    const auto ours = readPngDots(dir.path("qz.png")), library = readPngDots(dir.path("lib.png"));
    ASSERT_TRUE(ours && library);
    EXPECT_EQ(ours->width, library->width);
    EXPECT_EQ(ours->height, library->height);
    EXPECT_EQ(ours->art(0, 0, ours->width, ours->height),
              library->art(0, 0, library->width, library->height));
    // Two blank previews would also be equal; this rules them out.
    EXPECT_GT(ours->ink(), 0);
}

TEST_F(ImageLogoTest, PreviewOfSeveralPicturesStacksTheBlocksSent) {
    const std::string p = port();
    const Outcome r = qz({"logo", "define", "ramp.png", "bar.bmp", "--preview", "both.png", "--port", p});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The expected picture is rebuilt from the bytes on the port, so the preview is checked
    // against what was sent and not against a second conversion.
    const auto sent = qzcli::parseFsq(contents(p));
    ASSERT_TRUE(sent && sent->size() == 2);
    const auto preview = readPngDots(dir.path("both.png"));
    ASSERT_TRUE(preview);
    const qzcli::DotPicture &a = (*sent)[0], &b = (*sent)[1];
    const int aw = int(a.width), ah = int(a.height), bw = int(b.width), bh = int(b.height);
    EXPECT_EQ(preview->width, std::max(aw, bw));
    // Eight blank rows part the pictures: with a 40 high, rows 40 to 47 are the gap and b starts
    // at row 48.
    EXPECT_EQ(preview->height, ah + 8 + bh);
    int differ = 0;
    for (int y = 0; y < preview->height; ++y)
        for (int x = 0; x < preview->width; ++x) {
            // False stays in force for the gap and for the columns to the right of the narrower
            // picture. The tests of x come before the index, which would otherwise run into the
            // next row of dots.
            bool want = false;
            if (y < ah)
                want = x < aw && a.dots[static_cast<std::size_t>(y * aw + x)];
            else if (y >= ah + 8)
                want = x < bw && b.dots[static_cast<std::size_t>((y - ah - 8) * bw + x)];
            // Mismatches are counted, so a failure gives one message with the whole picture
            // instead of one per dot.
            differ += preview->at(x, y) != want;
        }
    EXPECT_EQ(differ, 0) << preview->art(0, 0, preview->width, preview->height);
}

// ---- bad pictures: named, the result in words, nothing sent

struct BadImageCase {
    const char *label;
    std::vector<std::string> args; // after "logo define"
    int exit;
    std::vector<const char *> said; // all on standard error
};
void PrintTo(const BadImageCase &c, std::ostream *os) {
    *os << c.label;
}

class BadImageTest : public ImageLogoTest, public ::testing::WithParamInterface<BadImageCase> {};

TEST_P(BadImageTest, NamedAndNothingSent) {
    std::ofstream(dir.path("notes.png")) << "not a picture\n";
    const std::string whole = contents(dir.path("ramp.png"));
    // The first half still begins like a PNG, so the file is recognised and must fail as corrupt,
    // unlike notes.png, which is no picture at all.
    std::ofstream(dir.path("cut.png"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    // These are 4,900,000,000 pixels, more than 32 bits can count. No pixel data follows, so the
    // size must be refused from the header.
    writePngHeaderOnly(dir.path("huge.png"), 70000, 70000);
    const std::string p = port();
    std::vector<std::string> args{"logo", "define"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.insert(args.end(), {"--port", p});
    const Outcome r = qz(args);
    EXPECT_EQ(r.exit, GetParam().exit) << r.err;
    for (const char *piece : GetParam().said)
        EXPECT_NE(r.err.find(piece), std::string::npos) << piece << " not in: " << r.err;
    EXPECT_EQ(contents(p), "") << "a refused definition wrote to the port";
    EXPECT_EQ(r.out, "");
}

// Exit 3 stands for a picture that cannot be used and 2 for an option value that is refused. In
// SecondOfTwo the first picture is good, so an empty port shows that nothing is sent until all
// pictures have been converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadImageTest,
    ::testing::Values(
        BadImageCase{
            "Missing", {"missing.png"}, 3, {"missing.png: ", "No such file", "QZ_IMAGE_CANNOT_OPEN"}},
        BadImageCase{
            "TextNamedPng", {"notes.png"}, 3, {"notes.png: ", "not a PNG, JPEG or BMP", "image result 6"}},
        BadImageCase{"CutShort", {"cut.png"}, 3, {"cut.png: ", "QZ_IMAGE_CORRUPT"}},
        BadImageCase{"TooLarge", {"huge.png"}, 3, {"huge.png: ", "too large", "QZ_IMAGE_TOO_LARGE"}},
        BadImageCase{"SecondOfTwo", {"ring.png", "huge.png"}, 3, {"huge.png: "}},
        BadImageCase{
            "MissingBmpWithWidth", {"gone.bmp", "--width", "100"}, 3, {"gone.bmp: ", "cannot be opened"}},
        BadImageCase{"UnknownDither", {"ring.png", "--dither", "floyd"}, 2, {"floyd"}},
        BadImageCase{"WidthTooSmall", {"ring.png", "--width", "4"}, 2, {"4"}}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace qz::testing
