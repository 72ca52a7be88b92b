// FS q blocks read back into dots, whole messages, stacking, and the 1-bit PNG of the dots.
#include "qzcommon/dots_png.h"
#include "qzcommon/fsq_block.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <memory>
#include <string>

namespace qz::common {
namespace {

// Two digits make a byte; an odd digit left at the end is dropped without notice.
std::vector<std::uint8_t> fromHex(const std::string &hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The dots as text, one line a row: '#' black, '.' white.
std::string art(const DotPicture &p) {
    std::string s;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x)
            s += p.dots[y * p.width + x] ? '#' : '.';
        s += '\n';
    }
    return s;
}

// X = 1, Y = 1: column 0 is 0x80 (its top dot), column 1 0x01 (its bottom dot), column 7 0xff.
const std::string kBlock = "01000100" "80010000000000ff";

// The three marked columns show both directions at once: 0x80 lands in the top row, 0x01 in the
// bottom row, and 0xff fills the last column from top to bottom.
TEST(FsqBlockTest, ColumnsBecomeRows) {
    const auto block = fromHex(kBlock);
    DotPicture p;
    ASSERT_TRUE(dotsOfBlock(block.data(), block.size(), p));
    EXPECT_EQ(art(p), "#......#\n"
                      ".......#\n"
                      ".......#\n"
                      ".......#\n"
                      ".......#\n"
                      ".......#\n"
                      ".......#\n"
                      ".#.....#\n");
}

TEST(FsqBlockTest, WrongLengthIsNoBlock) {
    DotPicture p;
    // The lengths are 3 bytes, too few for the size fields, then 13 and 11 bytes around the 12
    // that a block with X = 1 and Y = 1 needs.
    for (const std::string &hex : {std::string("010001"), kBlock + "00", kBlock.substr(0, 22)}) {
        const auto block = fromHex(hex);
        EXPECT_FALSE(dotsOfBlock(block.data(), block.size(), p)) << hex;
    }
}

struct MessageCase {
    const char *label;
    const char *hex;
    int pictures; // -1: not a message
};

class FsqMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FsqMessageTest, Pictures) {
    const auto bytes = fromHex(GetParam().hex);
    const auto pictures = dotsOfMessage(bytes.data(), bytes.size());
    // A refused message has no value at all, whereas the "none" case has a value that holds zero
    // pictures.
    if (GetParam().pictures < 0) {
        EXPECT_FALSE(pictures.has_value());
        return;
    }
    ASSERT_TRUE(pictures.has_value());
    EXPECT_EQ(int(pictures->size()), GetParam().pictures);
}

// "clear" is a block with X = 0 and Y = 0: its four size bytes alone count as one picture without
// dots. "short" announces 12 bytes but brings 6, "headerCut" ends after two of the four size
// bytes, and "notFsq" has 0x70 where 'q' (0x71) belongs.
INSTANTIATE_TEST_SUITE_P(
    Messages, FsqMessageTest,
    ::testing::Values(MessageCase{"two", "1c7102" "01000100" "ff00000000000000" "01000100" "000000000000000f", 2},
                      MessageCase{"trailingAfterTwo",
                                  "1c7102" "01000100" "ff00000000000000" "01000100" "000000000000000f" "00", -1},
                      MessageCase{"clear", "1c710100000000", 1}, MessageCase{"none", "1c7100", 0},
                      MessageCase{"short", "1c7101" "01000100" "0000", -1}, MessageCase{"headerCut", "1c71010100", -1},
                      MessageCase{"trailing", "1c7101" "00000000" "00", -1}, MessageCase{"notFsq", "1c7001", -1},
                      MessageCase{"tooShort", "1c71", -1}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(FsqBlockTest, StackedWithGap) {
    DotPicture a{2, 1, {1, 0}}, b{3, 2, {0, 0, 1, 1, 0, 0}};
    // The heights add up to 1 + 1 + 2 = 4 rows and the width is that of b, so the row of a gets
    // one white dot on its right.
    EXPECT_EQ(art(stacked({a, b}, 1)), "#..\n...\n..#\n#..\n");
    // With no pictures the gap of 8 plays no part.
    EXPECT_EQ(art(stacked({}, 8)), ".\n");
}

TEST(DotsPngTest, OneBitGreyRoundTrip) {
    // Nine dots a row need a second byte for the last one, so this catches mistakes in row length
    // and bit order. The black dot at index 10 is row 1, column 1.
    DotPicture p{9, 2, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}};
    const auto png = dotsPng(p);
    ASSERT_FALSE(png.empty());
    // Flag 0 makes a decoding context, so the bytes are read back by the PNG library and not by
    // our own packing code.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_png_buffer(ctx.get(), png.data(), png.size());
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
    EXPECT_EQ(ihdr.width, 9u);
    EXPECT_EQ(ihdr.height, 2u);
    EXPECT_EQ(int(ihdr.bit_depth), 1);
    EXPECT_EQ(int(ihdr.color_type), SPNG_COLOR_TYPE_GRAYSCALE);
    // One byte for each of the 9 * 2 dots; SPNG_FMT_G8 widens the 1-bit samples to 0 and 255.
    std::vector<std::uint8_t> grey(18);
    ASSERT_EQ(spng_decode_image(ctx.get(), grey.data(), grey.size(), SPNG_FMT_G8, 0), 0);
    for (std::size_t i = 0; i < grey.size(); ++i)
        EXPECT_EQ(grey[i], p.dots[i] ? 0 : 255) << "dot " << i;
    EXPECT_TRUE(dotsPng(DotPicture{0, 0, {}}).empty());
}

} // namespace
} // namespace qz::common
