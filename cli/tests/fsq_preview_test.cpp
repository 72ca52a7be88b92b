// Reading FS q messages back into dots: the column layout, several images, and messages that
// are cut short or too long.
#include "fsq_preview.h"

#include <gtest/gtest.h>

#include <spng.h>

#include <cstdio>
#include <unistd.h>

namespace qzcli {
namespace {

// One image 8 dots wide, 16 high (xL 1, yL 2): 16 bytes, column c has bytes top then bottom.
std::string oneImage() {
    std::string m("\x1cq\x01\x01\x00\x02\x00", 7);
    for (int c = 0; c < 8; ++c) {
        m += static_cast<char>(c == 0 ? 0x80 : 0x00); // top byte: only column 0's topmost dot
        m += static_cast<char>(c == 7 ? 0x01 : 0x00); // bottom byte: only column 7's lowest dot
    }
    return m;
}

TEST(FsqPreviewTest, ColumnOrderBecomesRows) {
    const auto pictures = parseFsq(oneImage());
    ASSERT_TRUE(pictures);
    ASSERT_EQ(pictures->size(), 1u);
    const DotPicture &p = pictures->front();
    EXPECT_EQ(p.width, 8u);
    EXPECT_EQ(p.height, 16u);
    int black = 0;
    for (auto d : p.dots)
        black += d;
    EXPECT_EQ(black, 2);
    EXPECT_EQ(p.dots[0], 1);          // top-left
    EXPECT_EQ(p.dots[15 * 8 + 7], 1); // bottom-right
}

TEST(FsqPreviewTest, TwoImagesInOrder) {
    std::string m = oneImage();
    m[2] = 2;
    m += std::string("\x02\x00\x01\x00", 4) + std::string(16, '\xff');
    const auto pictures = parseFsq(m);
    ASSERT_TRUE(pictures);
    ASSERT_EQ(pictures->size(), 2u);
    EXPECT_EQ((*pictures)[1].width, 16u);
    EXPECT_EQ((*pictures)[1].height, 8u);
}

TEST(FsqPreviewTest, RefusesWhatIsNotOneWholeMessage) {
    const std::string m = oneImage();
    EXPECT_FALSE(parseFsq(m.substr(0, m.size() - 1)));
    EXPECT_FALSE(parseFsq(m + "x"));
    EXPECT_FALSE(parseFsq("\x1bq\x01"));
    EXPECT_FALSE(parseFsq(""));
}

TEST(FsqPreviewTest, PngHoldsTheDots) {
    const auto pictures = parseFsq(oneImage());
    ASSERT_TRUE(pictures);
    char path[] = "/tmp/qz-preview-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string error;
    ASSERT_TRUE(writePreviewPng(*pictures, path, error)) << error;
    FILE *f = std::fopen(path, "rb");
    spng_ctx *ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, f);
    std::size_t size = 0;
    ASSERT_EQ(spng_decoded_image_size(ctx, SPNG_FMT_G8, &size), 0);
    std::vector<unsigned char> grey(size);
    ASSERT_EQ(spng_decode_image(ctx, grey.data(), size, SPNG_FMT_G8, 0), 0);
    spng_ihdr ihdr{};
    spng_get_ihdr(ctx, &ihdr);
    spng_ctx_free(ctx);
    std::fclose(f);
    ::unlink(path);
    EXPECT_EQ(ihdr.width, 8u);
    EXPECT_EQ(ihdr.height, 16u);
    EXPECT_EQ(grey[0], 0);
    EXPECT_EQ(grey[1], 255);
    EXPECT_EQ(grey[15 * 8 + 7], 0);
}

TEST(FsqPreviewTest, UnwritablePreviewIsAnError) {
    std::string error;
    EXPECT_FALSE(writePreviewPng(*parseFsq(oneImage()), "/nonexistent-folder/p.png", error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
}

} // namespace
} // namespace qzcli
