// The image conversion call: one call when the block fits the first buffer, a second with the
// size the library names when it does not, and no block unless the result is QZ_IMAGE_OK.
#include "qzcommon/image_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qz::common {
namespace {

// A scripted qzImageBlock: the block it converts to and the result it gives.
struct Script {
    std::string block;
    int result = QZ_IMAGE_OK;
    std::vector<int> capacities; // of every call
};
Script script;

int32_t QZ_CALL fakeImageBlock(const char *, int32_t, int32_t, int32_t, char *block, int32_t capacity,
                               int32_t *blockBytes) {
    script.capacities.push_back(capacity);
    *blockBytes = static_cast<int32_t>(script.block.size());
    if (script.result != QZ_IMAGE_OK)
        return script.result;
    if (capacity < static_cast<int32_t>(script.block.size()))
        return QZ_IMAGE_BUFFER_SMALL;
    std::memcpy(block, script.block.data(), script.block.size());
    return QZ_IMAGE_OK;
}

struct Case {
    const char *label;
    std::size_t blockSize;
    int result;
    std::vector<int> capacities;
};

class ImageBlockTest : public ::testing::TestWithParam<Case> {};

TEST_P(ImageBlockTest, Calls) {
    const Case &c = GetParam();
    script = Script{std::string(c.blockSize, '\x5a'), c.result, {}};
    std::string block = "old";
    EXPECT_EQ(imageBlock(&fakeImageBlock, "x.png", 0, 0, -1, block), c.result);
    EXPECT_EQ(script.capacities, c.capacities);
    EXPECT_EQ(block, c.result == QZ_IMAGE_OK ? script.block : std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageBlockTest,
    ::testing::Values(Case{"fits", 1000, QZ_IMAGE_OK, {kFirstImageBlockBuffer}},
                      Case{"exactlyFits", kFirstImageBlockBuffer, QZ_IMAGE_OK, {kFirstImageBlockBuffer}},
                      Case{"retried", 200000, QZ_IMAGE_OK, {kFirstImageBlockBuffer, 200000}},
                      Case{"refused", 10, QZ_IMAGE_CORRUPT, {kFirstImageBlockBuffer}}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace qz::common
