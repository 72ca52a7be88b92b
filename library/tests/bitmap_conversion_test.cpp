// BMP to FS q block conversion: exact blocks for the depths' rules, round trips through an
// independent decoder, the column transpose against its definition, and refused files.
#include "bmp/bitmap.h"
#include "bmp/bmp_file.h"
#include "bmp/raster.h"
#include "bitmap_writer.h"
#include "bmp/bmp_kernels.h"
#include "fake_platform.h"
#include "param_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <tuple>
#include <unistd.h>

using namespace qz::bitmap;
using bmptest::Bmp;
using bmptest::Bytes;
using bmptest::hex;

namespace {

constexpr std::uint8_t kDefaultThreshold = 143;

// Converts a file held in memory; the block as hex, or the status when it is refused.
struct Converted {
    Status status;
    Bytes block;
};

Converted convert(const Bytes &file, std::uint8_t threshold = kDefaultThreshold) {
    Workspace ws;
    const std::uint64_t size =
        file.size() >= kProbeBytes ? blockSizeOf(file.data(), file.size()) : 0;
    Bytes block(size < (1u << 24) ? std::size_t(size) : 0);
    const Status s = convertBitmapMemory(file.data(), file.size(), block.data(), block.size(), threshold, ws);
    return {s, s == Status::Ok ? block : Bytes{}};
}

// The 10 x 3 picture used for the 1-bit cases: (0,0), (4,1), (5,1), (0,2) and (9,2) black.
bool tenByThree(std::uint32_t x, std::uint32_t y) {
    return (y == 0 && x == 0) || (y == 1 && (x == 4 || x == 5)) || (y == 2 && (x == 0 || x == 9));
}

// ---- exact blocks ----------------------------------------------------------------------------

struct BlockCase {
    const char *name;
    Bmp bmp;
    std::uint8_t threshold;
    const char *block; // hex
};

void PrintTo(const BlockCase &c, std::ostream *os) {
    *os << c.name;
}

Bmp oneBitTenByThree(std::uint8_t paletteFirst, bool setBitsBeyondWidth) {
    Bmp bmp = bmptest::fromPicture(10, 3, 1, tenByThree);
    bmp.palette[0] = paletteFirst;
    if (setBitsBeyondWidth)
        for (auto &row : bmp.rows)
            row[1] |= 0x3F;
    return bmp;
}

Bmp eightBit(std::initializer_list<std::uint8_t> values) {
    Bmp bmp;
    bmp.width = std::uint32_t(values.size());
    bmp.height = 1;
    bmp.bpp = 8;
    for (int i = 0; i < 256; ++i) // the ascending grey ramp, where the index is its own grey level
        bmp.palette.insert(bmp.palette.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    bmp.rows.push_back(Bytes(values));
    return bmp;
}

Bmp fourBit(std::uint32_t width, Bytes packed) {
    Bmp bmp;
    bmp.width = width;
    bmp.height = 1;
    bmp.bpp = 4;
    bmp.palette = bmptest::kStandard16; // where 7 and 15 are white whatever the threshold
    bmp.rows.push_back(packed);
    return bmp;
}

Bmp deep(std::uint16_t bpp, Bytes pixel) {
    Bmp bmp;
    bmp.width = 1;
    bmp.height = 1;
    bmp.bpp = bpp;
    bmp.rows.push_back(pixel);
    return bmp;
}

class ExactBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ExactBlock, ConvertsToTheseBytes) {
    const BlockCase &c = GetParam();
    const Converted got = convert(c.bmp.bytes(), c.threshold);
    ASSERT_EQ(got.status, Status::Ok);
    EXPECT_EQ(hex(got.block), c.block);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, ExactBlock,
    ::testing::Values(
        // 10 x 3 at 1 bit: X = 2, Y = 1, P = 5 blank rows; (0,0) is bit 0x04 of byte 0, (9,2)
        // bit 0x01 of byte 9; columns 10 to 15 blank. Palette entry 0 starting with 0: inverted.
        BlockCase{"OneBitInverted", oneBitTenByThree(0x00, false), 143,
                  "02 00 01 00 05 00 00 00 02 02 00 00 00 01 00 00 00 00 00 00"},
        // The same bits with a palette entry starting with 255 are taken as they are (a negative
        // here), and bits set beyond the width are cleared.
        BlockCase{"OneBitAsStored", oneBitTenByThree(0xFF, true), 143,
                  "02 00 01 00 02 07 07 07 05 05 07 07 07 06 00 00 00 00 00 00"},
        BlockCase{"EightBitDefaultThreshold", eightBit({142, 143, 199}), 143,
                  "01 00 01 00 01 00 00 00 00 00 00 00"},
        BlockCase{"EightBitThreshold200", eightBit({142, 143, 199, 200}), 200,
                  "01 00 01 00 01 01 01 00 00 00 00 00"},
        BlockCase{"EightBitThresholdZero", eightBit({0, 1, 255}), 0, "01 00 01 00 00 00 00 00 00 00 00 00"},
        // Indexes 7 W, 15 W, 0 B, 8 B, 1 B, 14 B, 7 W, 3 B, then 15 W; the low nibble of the
        // last byte (index 0) is not a pixel of the 9-wide row.
        BlockCase{"FourBitIndexes", fourBit(9, {0x7F, 0x08, 0x1E, 0x73, 0xF0}), 143,
                  "02 00 01 00 00 00 01 01 01 01 00 01 00 00 00 00 00 00 00 00"},
        BlockCase{"FourBitOddLastPixelBlack", fourBit(9, {0x77, 0x77, 0x77, 0x77, 0x8F}), 143,
                  "02 00 01 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"},
        // 16 bits without bit fields are RGB555: FF 7F is white, the unused top bit ignored;
        // green 0 (1F 7C) is dark; 5-bit 17 widens to 140 (dark), 18 to 148 (light).
        BlockCase{"SixteenBitWhite", deep(16, {0xFF, 0x7F}), 143, "01 00 01 00 00 00 00 00 00 00 00 00"},
        BlockCase{"SixteenBitTopBitIgnored", deep(16, {0xFF, 0xFF}), 143, "01 00 01 00 00 00 00 00 00 00 00 00"},
        BlockCase{"SixteenBitGreenMissing", deep(16, {0x1F, 0x7C}), 143, "01 00 01 00 01 00 00 00 00 00 00 00"},
        BlockCase{"SixteenBitBlueJustDark", deep(16, {0xF1, 0x7F}), 143, "01 00 01 00 01 00 00 00 00 00 00 00"},
        BlockCase{"SixteenBitBlueJustLight", deep(16, {0xF2, 0x7F}), 143, "01 00 01 00 00 00 00 00 00 00 00 00"},
        BlockCase{"TwentyFourBitRedDark", deep(24, {255, 255, 10}), 143,
                  "01 00 01 00 01 00 00 00 00 00 00 00"},
        BlockCase{"TwentyFourBitLight", deep(24, {143, 200, 255}), 143,
                  "01 00 01 00 00 00 00 00 00 00 00 00"},
        BlockCase{"ThirtyTwoBitFourthByteIgnored", deep(32, {255, 255, 255, 0}), 143,
                  "01 00 01 00 00 00 00 00 00 00 00 00"},
        BlockCase{"ThirtyTwoBitThirdByteDark", deep(32, {255, 255, 0, 255}), 143,
                  "01 00 01 00 01 00 00 00 00 00 00 00"}),
    qz::testing::PrintedName());

// 24 bits, 10 wide: 30 pixel bytes and 2 padding bytes a row. Padding bytes of 0 would print
// black if they reached the raster; columns 10 to 15 must stay blank.
TEST(Conversion, TwentyFourBitPaddingNeverReachesTheRaster) {
    Bmp bmp = bmptest::fromPicture(10, 3, 24, tenByThree);
    bmp.paddingByte = 0x00;
    const Bytes file = bmp.bytes();
    ASSERT_EQ(file.size(), 54u + 3 * 32);
    const Converted got = convert(file);
    ASSERT_EQ(got.status, Status::Ok);
    EXPECT_EQ(hex(got.block), "02 00 01 00 05 00 00 00 02 02 00 00 00 01 00 00 00 00 00 00");
}

// ---- round trips through the independent decoder ------------------------------------------

struct RoundTrip {
    std::uint16_t bpp;
    std::uint32_t width, height;
};

void PrintTo(const RoundTrip &c, std::ostream *os) {
    *os << "Bpp" << c.bpp << "_" << c.width << "x" << c.height;
}

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

bool diagonalsAndBorder(std::uint32_t x, std::uint32_t y) {
    return (x * 7 + y * 3) % 5 == 0 || x == 0 || y == 0 || x == y;
}

TEST_P(RoundTripTest, DecodesToTheSourcePicture) {
    const RoundTrip &c = GetParam();
    const Bmp bmp = bmptest::fromPicture(c.width, c.height, c.bpp, diagonalsAndBorder);
    const Converted got = convert(bmp.bytes());
    ASSERT_EQ(got.status, Status::Ok);
    Bytes message{28, 'q', 1};
    message.insert(message.end(), got.block.begin(), got.block.end());
    const auto blocks = bmptest::decodeMessage(message);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(bmptest::compareWithPicture(blocks[0], c.width, c.height, diagonalsAndBorder), "");
}

// Reading from a file takes the same path as memory, in chunks of whole rows; a picture taller
// than one read chunk crosses chunk boundaries.
TEST_P(RoundTripTest, FileAndMemoryGiveTheSameBlock) {
    const RoundTrip &c = GetParam();
    const Bytes file = bmptest::fromPicture(c.width, c.height, c.bpp, diagonalsAndBorder).bytes();
    const std::string path = ::testing::TempDir() + "/roundtrip_" + std::to_string(::getpid()) + ".bmp";
    ASSERT_TRUE(bmptest::writeFile(path, file));
    const std::uint64_t size = bitmapSize(path.c_str());
    ASSERT_EQ(size, 8ull * ((c.width + 7) / 8) * ((c.height + 7) / 8) + 4);
    Bytes fromFile(size);
    Workspace ws;
    EXPECT_EQ(convertBitmap(path.c_str(), fromFile.data(), size, kDefaultThreshold, ws), Status::Ok);
    std::filesystem::remove(path);
    EXPECT_EQ(hex(fromFile), hex(convert(file).block));
}

INSTANTIATE_TEST_SUITE_P(DepthsAndOddSizes, RoundTripTest,
                         ::testing::Values(RoundTrip{1, 1, 1}, RoundTrip{1, 17, 9}, RoundTrip{1, 64, 16},
                                           RoundTrip{4, 1, 1}, RoundTrip{4, 13, 11}, RoundTrip{4, 16, 8},
                                           RoundTrip{8, 7, 3}, RoundTrip{8, 33, 17}, RoundTrip{16, 9, 5},
                                           RoundTrip{16, 24, 24}, RoundTrip{24, 10, 3}, RoundTrip{24, 31, 15},
                                           RoundTrip{24, 576, 1200}, RoundTrip{32, 5, 9},
                                           RoundTrip{32, 40, 2}, RoundTrip{1, 2000, 700},
                                           // Pixel data of 2 MiB and more: rows converted in runs
                                           // on two processors, the last run shorter than the others.
                                           RoundTrip{24, 1000, 800}, RoundTrip{32, 2000, 300},
                                           RoundTrip{8, 4001, 600}, RoundTrip{16, 1001, 1100}),
                         qz::testing::PrintedName());

// ---- large files: rows converted on two processors -----------------------------------------

// The same picture stored top row first: the height field negated, the rows in reverse order.
Bytes storedTopDown(const Bmp &bmp) {
    Bytes file = bmp.bytes();
    const std::size_t stride = (bmptest::rowBytes(bmp.width, bmp.bpp) + 3) / 4 * 4;
    const std::size_t offset = file.size() - stride * bmp.height;
    const std::uint32_t negated = 0u - bmp.height;
    for (int i = 0; i < 4; ++i)
        file[22 + i] = std::uint8_t(negated >> (8 * i));
    for (std::size_t r = 0; r < bmp.height / 2; ++r)
        std::swap_ranges(file.begin() + long(offset + r * stride), file.begin() + long(offset + (r + 1) * stride),
                         file.begin() + long(offset + (bmp.height - 1 - r) * stride));
    return file;
}

TEST(LargeFile, TopDownRowsGiveTheBottomUpBlock) {
    const Bmp bmp = bmptest::fromPicture(1000, 801, 24, diagonalsAndBorder);
    const Converted bottomUp = convert(bmp.bytes()), topDown = convert(storedTopDown(bmp));
    ASSERT_EQ(bottomUp.status, Status::Ok);
    ASSERT_EQ(topDown.status, Status::Ok);
    EXPECT_TRUE(topDown.block == bottomUp.block);
}

// Converts the file written to disk with `platform` in place of the system's own.
Status convertFileOn(qz::Platform &platform, const Bytes &file, Bytes &block) {
    const std::string path = ::testing::TempDir() + "/large_" + std::to_string(::getpid()) + ".bmp";
    EXPECT_TRUE(bmptest::writeFile(path, file));
    qz::setPlatform(&platform);
    block.assign(std::size_t(bitmapSize(path.c_str())), 0);
    Workspace ws;
    const Status s = convertBitmap(path.c_str(), block.data(), block.size(), kDefaultThreshold, ws);
    qz::setPlatform(nullptr);
    std::filesystem::remove(path);
    return s;
}

// A file whose reads fail from a given offset on (as when it is cut short or its disk fails
// while it is read). The rows are converted on the system's threads, or all by the second task
// (run first, on the calling thread) so that its refusal is the one that must count.
class FailingReads : public qz::testing::FakePlatform {
public:
    std::uint64_t failFrom = ~std::uint64_t(0);
    bool secondTakesAll = false;
    bool readFileAt(qz::Handle h, std::uint64_t offset, std::uint8_t *data, std::size_t size,
                    std::size_t &got) override {
        if (offset + size > failFrom) {
            got = 0;
            return false;
        }
        return FakePlatform::readFileAt(h, offset, data, size, got);
    }
    void runPair(void (*task)(void *), void *first, void *second) override {
        ++pairs;
        if (secondTakesAll) {
            task(second);
            task(first);
        } else {
            qz::systemPlatform().runPair(task, first, second);
        }
    }
    int pairs = 0;
};

class LargeFileReadFails : public ::testing::TestWithParam<std::tuple<double, bool>> {};

// A failed read anywhere in the pixel data refuses the file, in whichever run and thread it
// happens; nothing is taken as converted.
TEST_P(LargeFileReadFails, IsRefused) {
    const Bytes file = bmptest::fromPicture(1000, 800, 24, diagonalsAndBorder).bytes();
    const auto [share, secondTakesAll] = GetParam();
    FailingReads fake;
    fake.failFrom = share < 1 ? std::uint64_t(54 + share * double(file.size() - 54)) : file.size() + 1;
    fake.secondTakesAll = secondTakesAll;
    Bytes block;
    const Status s = convertFileOn(fake, file, block);
    EXPECT_EQ(fake.pairs, 1);
    if (share < 1) {
        EXPECT_EQ(s, Status::Refused);
    } else {
        ASSERT_EQ(s, Status::Ok);
        EXPECT_TRUE(block == convert(file).block);
    }
}

// Where the reads start failing, as a share of the pixel data: in the first run, in the middle,
// in the last run; 1: never. Then: whether the second task takes every run.
INSTANTIATE_TEST_SUITE_P(Offsets, LargeFileReadFails,
                         ::testing::Combine(::testing::Values(0.01, 0.5, 0.999, 1.0), ::testing::Bool()));

// A file mapped into memory that shrank while it was converted was partly read as zeros: it is
// refused whatever its rows gave, and its view is closed.
class ShrunkWhileMapped : public qz::testing::FakePlatform {
public:
    const std::uint8_t *mapFile(qz::Handle h, std::uint64_t size) override {
        ++mapped;
        return qz::systemPlatform().mapFile(h, size);
    }
    bool unmapFile(const std::uint8_t *view, std::uint64_t size) override {
        ++unmapped;
        qz::systemPlatform().unmapFile(view, size);
        return false;
    }
    int mapped = 0, unmapped = 0;
};

TEST(LargeFile, MappedFileThatShrankIsRefused) {
    ShrunkWhileMapped fake;
    Bytes block;
    EXPECT_EQ(convertFileOn(fake, bmptest::fromPicture(1000, 800, 24, diagonalsAndBorder).bytes(), block),
              Status::Refused);
    EXPECT_EQ(fake.mapped, 1);
    EXPECT_EQ(fake.unmapped, 1);
}

// ---- wide rows with mixed colour bytes against the pixel rule -------------------------------

// Rows wide enough for the batched comparisons, with random colour bytes so that a single dark
// byte of a pixel (any position, the fourth of 32 bits excepted) decides it. 8-bit files carry
// the grey ramp (the index is its grey level); 16-bit ones are RGB555, checked channel by channel.
class MixedColourBytes : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(MixedColourBytes, EveryPixelFollowsTheRule) {
    const std::uint16_t bpp = GetParam();
    const unsigned perPixel = bpp / 8;
    const std::uint32_t width = 45, height = 5;
    std::mt19937 rng(bpp);
    Bmp bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.bpp = bpp;
    for (int i = 0; bpp == 8 && i < 256; ++i)
        bmp.palette.insert(bmp.palette.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes row(width * perPixel);
        for (auto &b : row) // mostly light bytes, so one dark byte alone often decides
            b = std::uint8_t(rng() % 4 == 0 ? rng() % 143 : 143 + rng() % 113);
        bmp.rows.push_back(row);
    }
    const Converted got = convert(bmp.bytes(), kDefaultThreshold);
    ASSERT_EQ(got.status, Status::Ok);
    const std::uint32_t Y = (height + 7) / 8, P = 8 * Y - height;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t *px = bmp.rows[y].data() + x * perPixel;
            bool dark = false;
            if (bpp == 16) {
                const unsigned v = px[0] | px[1] << 8;
                for (const unsigned shift : {0u, 5u, 10u}) {
                    const unsigned c = (v >> shift) & 31;
                    dark = dark || ((c << 3) | (c >> 2)) < kDefaultThreshold;
                }
            }
            for (unsigned i = 0; bpp != 16 && i < std::min(perPixel, 3u); ++i)
                dark = dark || px[i] < kDefaultThreshold;
            const std::uint8_t byte = got.block[4 + x * Y + (y + P) / 8];
            EXPECT_EQ(bool(byte & (0x80 >> ((y + P) % 8))), dark) << "pixel " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Depths, MixedColourBytes, ::testing::Values(8, 16, 24, 32));

// ---- the transpose against its definition ----------------------------------------------------

TEST(TransposeColumns, MatchesTheDefinitionBitForBit) {
    std::mt19937 rng(7);
    for (const auto &[X, Y] : {std::pair<int, int>{1, 1}, {2, 1}, {1, 3}, {3, 7}, {9, 4}}) {
        Bytes raster(std::size_t(8 * X * Y));
        for (auto &b : raster)
            b = std::uint8_t(rng());
        Bytes fast = raster, slow(raster.size(), 0), scratch(std::size_t(8 * Y));
        transposeColumns(fast.data(), X, Y, scratch.data());
        for (int c = 0; c < 8 * X; ++c)
            for (int j = 0; j < Y; ++j)
                for (int t = 0; t < 8; ++t) {
                    const int row = 8 * Y - 1 - 8 * j - t;
                    if (raster[std::size_t(c / 8 * 8 * Y + row)] & (0x80 >> (c % 8)))
                        slow[std::size_t(c * Y + j)] |= std::uint8_t(0x80 >> t);
                }
        EXPECT_EQ(hex(fast), hex(slow)) << X << "x" << Y;
    }
}

TEST(IsDarkNibble, OnlySevenAndFifteenAreWhite) {
    for (int index = 0; index < 16; ++index) {
        const bool white = index == 7 || index == 15;
        EXPECT_EQ(isDarkNibble(std::uint8_t(index << 4 | 0x7), 0), !white) << index;
        EXPECT_EQ(isDarkNibble(std::uint8_t(0x70 | index), 1), !white) << index;
    }
}

// ---- refused files ------------------------------------------------------------------------------

std::size_t g_allocations = 0;
void *countingAllocate(std::size_t bytes) {
    ++g_allocations;
    return std::malloc(bytes);
}

Bytes withHeader(Bytes file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        file[at + i] = std::uint8_t(value >> (8 * i));
    return file;
}

Bytes small24() {
    return bmptest::fromPicture(10, 3, 24, tenByThree).bytes();
} // 54 + 3 * 32 bytes

Bytes appended(Bytes file, std::size_t n) {
    file.insert(file.end(), n, 0x00);
    return file;
}

Bytes cut(Bytes file, std::size_t n) {
    file.resize(file.size() - n);
    return file;
}

struct RefusalCase {
    const char *name;
    Bytes file;
    Status status;
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override {
        g_allocations = 0;
        setAllocator(countingAllocate);
    }
    void TearDown() override { setAllocator(nullptr); }
};

TEST_P(Refusal, GivesThisStatusWithoutAllocating) {
    const RefusalCase &c = GetParam();
    Workspace ws;
    Bytes block(64);
    EXPECT_EQ(convertBitmapMemory(c.file.data(), c.file.size(), block.data(), block.size(), 143, ws),
              c.status);
    if (c.status != Status::Ok) {
        EXPECT_EQ(g_allocations, 0u) << "allocated before refusing";
    }
}

Bytes twoBitsPerPixel() {
    Bytes f = small24();
    f[28] = 2;
    return f;
}

Bytes topDown() {
    return withHeader(small24(), 22, std::uint32_t(-3));
}

// 60 bytes claiming 60000 x 60000 pixels at 1 bit.
Bytes hugeClaim() {
    Bytes f = bmptest::fromPicture(8, 1, 1, tenByThree).bytes();
    f.resize(60);
    return withHeader(withHeader(f, 18, 60000), 22, 60000);
}

INSTANTIATE_TEST_SUITE_P(
    BadFiles, Refusal,
    ::testing::Values(
        RefusalCase{"WellFormed", small24(), Status::Ok},
        RefusalCase{"LastRowWithoutItsPadding", cut(small24(), 2), Status::Ok},
        RefusalCase{"TrailingBytesShortOfEightPixels", appended(small24(), 23), Status::Ok},
        RefusalCase{"TextFile", Bytes(100, 'a'), Status::NotBitmap},
        RefusalCase{"HeaderCutShort", cut(small24(), 54 + 3 * 32 - 40), Status::NotBitmap},
        RefusalCase{"WidthZero", withHeader(small24(), 18, 0), Status::NotBitmap},
        RefusalCase{"HeightZero", withHeader(small24(), 22, 0), Status::NotBitmap},
        RefusalCase{"TwoBitsPerPixel", twoBitsPerPixel(), Status::Unsupported},
        RefusalCase{"TopDown", topDown(), Status::Ok},
        RefusalCase{"HugeClaimInSixtyBytes", hugeClaim(), Status::Refused},
        RefusalCase{"BlockBeyondThirtyTwoBits",
                    withHeader(withHeader(small24(), 18, 65535 * 8), 22, 65535 * 8), Status::Refused},
        RefusalCase{"WidthBeyondTheBlockHeader", withHeader(small24(), 18, 65536 * 8 + 1), Status::Refused},
        RefusalCase{"PixelOffsetPastTheEnd", withHeader(small24(), 10, 5000), Status::Refused},
        RefusalCase{"LastRowCutInItsPixels", cut(small24(), 3), Status::Refused},
        RefusalCase{"OneRowMissing", cut(small24(), 32), Status::Refused},
        RefusalCase{"ExtraRow", appended(small24(), 32), Status::Refused},
        RefusalCase{"TrailingBytesOfEightPixels", appended(small24(), 24), Status::Refused},
        RefusalCase{"OneBitOneExtraByte", appended(bmptest::fromPicture(10, 3, 1, tenByThree).bytes(), 1),
                    Status::Refused}),
    qz::testing::PrintedName());

// Every length short of the last row's pixels is refused; only the last row's padding may be
// missing.
TEST(Refusal, FileCutShortAtEveryLength) {
    for (const std::uint16_t bpp : {1, 4, 8, 16, 24, 32}) {
        const Bytes full = bmptest::fromPicture(11, 4, bpp, diagonalsAndBorder).bytes();
        const std::size_t b = bmptest::rowBytes(11, bpp), stride = (b + 3) / 4 * 4;
        for (std::size_t n = 1; n <= full.size(); ++n) {
            const Bytes file(full.begin(), full.end() - long(n));
            const bool onlyPadding = n <= stride - b;
            const Status want = onlyPadding                  ? Status::Ok
                                : file.size() < kHeaderBytes ? Status::NotBitmap
                                                             : Status::Refused;
            ASSERT_EQ(convert(file).status, want) << bpp << " bits, " << n << " bytes cut";
        }
    }
}

TEST(Refusal, BlockSmallerThanTheFileNeedsIsNotWrittenPast) {
    const Bytes file = small24();
    Workspace ws;
    Bytes block(30, 0xEE);
    EXPECT_EQ(convertBitmapMemory(file.data(), file.size(), block.data(), 19, 143, ws), Status::Refused);
    EXPECT_EQ(hex(block.data() + 19, 11), "EE EE EE EE EE EE EE EE EE EE EE");
}

// The transpose's working memory unobtainable: refused with NoMemory, not sent in row order.
TEST(Refusal, WorkingMemoryUnobtainable) {
    setAllocator([](std::size_t) -> void * { return nullptr; });
    const Bytes file = small24();
    Workspace ws;
    Bytes block(20);
    EXPECT_EQ(convertBitmapMemory(file.data(), file.size(), block.data(), block.size(), 143, ws),
              Status::NoMemory);
    setAllocator(nullptr);
}

TEST(BitmapSize, ProbesTheHeaderOnly) {
    const std::string dir = ::testing::TempDir() + "/probe_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string bmp = dir + "/a.bmp", text = dir + "/t.bmp";
    ASSERT_TRUE(bmptest::writeFile(bmp, cut(small24(), 50)));
    ASSERT_TRUE(bmptest::writeFile(text, Bytes(80, 'x')));
    EXPECT_EQ(bitmapSize(bmp.c_str()), 20u);
    EXPECT_EQ(bitmapSize(text.c_str()), 0u);
    EXPECT_EQ(bitmapSize((dir + "/missing.bmp").c_str()), 0u);
    EXPECT_EQ(bitmapSize(dir.c_str()), 0u);
    // 64-bit arithmetic: 0xFFFFFFFF x 0x7FFFFFFF does not wrap; a negative height counts its rows.
    ASSERT_TRUE(bmptest::writeFile(bmp, withHeader(withHeader(small24(), 18, 0xFFFFFFFF), 22, 0x7FFFFFFF)));
    EXPECT_EQ(bitmapSize(bmp.c_str()), 8ull * 0x20000000ull * 0x10000000ull + 4);
    ASSERT_TRUE(bmptest::writeFile(bmp, withHeader(small24(), 22, std::uint32_t(-17))));
    EXPECT_EQ(bitmapSize(bmp.c_str()), 8ull * 2 * 3 + 4);
    std::filesystem::remove_all(dir);
}

} // namespace

// ---- every header kind, compression and colour layout ------------------------------------------

namespace {

using bmptest::RawBmp;
using bmptest::words;

struct FormatCase {
    const char *name;
    RawBmp bmp;
    std::uint8_t threshold;
    std::vector<const char *> picture; // top row first, '#' black
};

void PrintTo(const FormatCase &c, std::ostream *os) {
    *os << c.name;
}

class FormatReading : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatReading, PrintsWhatThePictureShows) {
    const FormatCase &c = GetParam();
    const Converted got = convert(c.bmp.bytes(), c.threshold);
    ASSERT_EQ(got.status, Status::Ok);
    const Bytes message = [&] {
        Bytes m{28, 'q', 1};
        m.insert(m.end(), got.block.begin(), got.block.end());
        return m;
    }();
    const auto blocks = bmptest::decodeMessage(message);
    ASSERT_EQ(blocks.size(), 1u);
    const auto &rows = c.picture;
    EXPECT_EQ(bmptest::compareWithPicture(blocks[0], std::uint32_t(std::strlen(rows[0])), std::uint32_t(rows.size()),
                                          [&](std::uint32_t x, std::uint32_t y) { return rows[y][x] == '#'; }),
              "");
}

// Grey palette: 0 black, 1 grey 90 (dark), 2 grey 200 (light), 3 white.
const Bytes kGrey4 = {0, 0, 0, 0, 90, 90, 90, 0, 200, 200, 200, 0, 255, 255, 255, 0};
// RLE8, 4 x 3, bottom row first: runs; an absolute run and an early end of line; a delta, a
// run and the end of the bitmap.
const Bytes kRle8 = {2, 0, 2, 3, 0, 0, 0, 3, 2, 0, 2, 0, 0, 0, 0, 2, 3, 0, 1, 0, 0, 1};
// RLE4, 5 x 2: a run of alternating nibbles, end of line, an absolute run of three, end.
const Bytes kRle4 = {5, 0x03, 0, 0, 0, 3, 0x31, 0x00, 0, 1};
const Bytes kWhiteFirst = {255, 255, 255, 0, 0, 0, 0, 0};
const Bytes kV5Masks = words({0xFF0000, 0xFF00, 0xFF, 0xFF000000});

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatReading,
    ::testing::Values(
        FormatCase{"Rle8", RawBmp{40, 4, 3, 8, 1, 4, {}, {}, kGrey4, kRle8}, 143, {"...#", ".#..", "##.."}},
        FormatCase{"Rle8TopDown", RawBmp{40, 4, -3, 8, 1, 4, {}, {}, kGrey4, kRle8}, 143, {"##..", ".#..", "...#"}},
        FormatCase{"Rle4", RawBmp{40, 5, 2, 4, 2, 4, {}, {}, kGrey4, kRle4}, 143, {".##..", "#.#.#"}},
        FormatCase{"Rle4Os2Header", RawBmp{64, 5, 2, 4, 2, 4, {}, {}, kGrey4, kRle4}, 143, {".##..", "#.#.#"}},
        // 565 bit fields: white, then green alone (red 0: dark).
        FormatCase{"Bitfields565", RawBmp{40, 2, 1, 16, 3, 0, {}, words({0xF800, 0x07E0, 0x1F}), {}, {0xFF, 0xFF, 0xE0, 0x07, 0, 0}},
                   143, {".#"}},
        // Black at alpha 0, 255, 128 (127 over white: dark) and 100 (155: light).
        FormatCase{"AlphaOverWhite", RawBmp{124, 4, 1, 32, 3, 0, kV5Masks, {}, {}, {0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 128, 0, 0, 0, 100}},
                   143, {".##."}},
        // The byte at 54 is the red mask's low byte (0): the palette decides, entry 1 is black.
        FormatCase{"OneBitV5Header", RawBmp{124, 8, 1, 1, 0, 2, kV5Masks, {}, kWhiteFirst, {0xF0, 0, 0, 0}}, 143,
                   {"####...."}},
        FormatCase{"Os2Core", RawBmp{12, 3, 1, 8, 0, 0, {}, {}, {0, 0, 0, 255, 255, 255, 128, 20, 250}, {1, 0, 2, 0}},
                   143, {".##"}},
        // Index 5 lies beyond the two-entry palette: black.
        FormatCase{"EightBitTwoEntries", RawBmp{40, 4, 1, 8, 0, 2, {}, {}, kWhiteFirst, {0, 1, 0, 5}}, 143, {".#.#"}},
        FormatCase{"FourBitOwnPalette", RawBmp{40, 4, 1, 4, 0, 4, {}, {}, kGrey4, {0x01, 0x23, 0, 0}}, 143, {"##.."}},
        // The standard 16 colours keep the classic rule: light grey 7 stays white at 200, grey 8
        // stays black at 90.
        FormatCase{"FourBitStandardAt200", RawBmp{40, 2, 1, 4, 0, 16, {}, {}, bmptest::kStandard16, {0x78, 0, 0, 0}}, 200,
                   {".#"}},
        FormatCase{"FourBitStandardAt90", RawBmp{40, 2, 1, 4, 0, 16, {}, {}, bmptest::kStandard16, {0x78, 0, 0, 0}}, 90,
                   {".#"}}),
    qz::testing::PrintedName());

// Every file the reader refuses for its format gives a reason and no block.
struct FormatRefusal {
    const char *name;
    Bytes file;
    Status status;
};

void PrintTo(const FormatRefusal &c, std::ostream *os) {
    *os << c.name;
}

class FormatRefused : public ::testing::TestWithParam<FormatRefusal> {};

TEST_P(FormatRefused, GivesThisStatus) {
    EXPECT_EQ(convert(GetParam().file).status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatRefused,
    ::testing::Values(
        FormatRefusal{"RleWithoutItsEnd", RawBmp{40, 4, 3, 8, 1, 4, {}, {}, kGrey4, Bytes(kRle8.begin(), kRle8.end() - 6)}.bytes(),
                      Status::Refused},
        FormatRefusal{"RleAbsoluteRunCut", RawBmp{40, 4, 3, 8, 1, 4, {}, {}, kGrey4, Bytes(kRle8.begin(), kRle8.begin() + 9)}.bytes(),
                      Status::Refused},
        FormatRefusal{"RleHugeClaim", RawBmp{40, 60000, 60000, 8, 1, 4, {}, {}, kGrey4, {0, 1}}.bytes(), Status::Refused},
        FormatRefusal{"Rle8OnFourBits", RawBmp{40, 4, 1, 4, 1, 4, {}, {}, kGrey4, {0, 1}}.bytes(), Status::Refused},
        FormatRefusal{"OverlappingMasks", RawBmp{40, 1, 1, 32, 3, 0, {}, words({0xFFFF00, 0xFF00, 0xFF}), {}, Bytes(4, 0)}.bytes(),
                      Status::Refused},
        FormatRefusal{"JpegInside", RawBmp{40, 1, 1, 24, 4, 0, {}, {}, {}, Bytes(4, 0)}.bytes(), Status::Unsupported},
        FormatRefusal{"UnknownHeaderSize", RawBmp{44, 1, 1, 24, 0, 0, {}, {}, {}, Bytes(4, 0)}.bytes(), Status::Unsupported},
        FormatRefusal{"PixelDataInsideTheHeader", withHeader(small24(), 10, 40), Status::Refused}),
    qz::testing::PrintedName());

// The vector kernels give the portable kernels' bytes on wide rows of random colours at every
// threshold class (0, the default, 255).
TEST(Kernels, VectorSetGivesThePortableBytes) {
    const qz::bitmap::kernels::Set *vector = qz::bitmap::kernels::vectorSet();
    if (!vector)
        GTEST_SKIP() << "no vector kernels on this processor";
    std::mt19937 rng(11);
    // Widths: runs of 32 and a tail; rows of whole runs (no padding at 24 bits: the last row
    // ends where the file does); one pixel more than a run; one run.
    for (const std::uint32_t width : {203u, 64u, 33u, 32u})
        for (const std::uint16_t bpp : {8, 24, 32})
            for (const std::uint8_t threshold : {0, 143, 255}) {
                Bmp bmp;
                bmp.width = width;
                bmp.height = 37;
                bmp.bpp = bpp;
                for (int i = 0; bpp == 8 && i < 256; ++i)
                    bmp.palette.insert(bmp.palette.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
                for (std::uint32_t y = 0; y < bmp.height; ++y) {
                    Bytes row(bmp.width * bpp / 8);
                    for (auto &b : row)
                        b = std::uint8_t(rng());
                    bmp.rows.push_back(row);
                }
                qz::bitmap::kernels::force(&qz::bitmap::kernels::portable());
                const Converted slow = convert(bmp.bytes(), threshold);
                qz::bitmap::kernels::force(vector);
                const Converted fast = convert(bmp.bytes(), threshold);
                qz::bitmap::kernels::force(nullptr);
                ASSERT_EQ(slow.status, Status::Ok);
                EXPECT_EQ(hex(fast.block), hex(slow.block))
                    << width << " pixels, " << bpp << " bits, threshold " << int(threshold);
            }
}

} // namespace
