// One-dimensional barcodes as dots: one width of module for the multi-width symbologies, and the
// common printers' narrow and wide elements for CODE39, ITF and CODABAR at each GS w width.
#include "symbols.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// The widths of the bars and spaces, left to right.
std::vector<int> runs(const std::vector<std::uint8_t> &dots) {
    std::vector<int> out;
    for (std::size_t i = 0; i < dots.size();) {
        std::size_t j = i;
        while (j < dots.size() && dots[j] == dots[i])
            ++j;
        out.push_back(int(j - i));
        i = j;
    }
    return out;
}

struct Bars {
    int system;
    std::string data;
    int n;
    std::set<int> widths; // every element is one of these
    int total;            // dots across
};

class BarWidths : public testing::TestWithParam<Bars> {};

TEST_P(BarWidths, FollowTheCommonRatio) {
    const Bars &b = GetParam();
    const vp::Encoded e = vp::encodeBarcode(b.system, b.data);
    ASSERT_TRUE(e.ok) << e.error;
    const auto dots = vp::barcodeDots(b.system, e.modules, b.n);
    const auto r = runs(dots);
    EXPECT_EQ(std::set<int>(r.begin(), r.end()), b.widths) << vp::barcodeName(b.system) << " n=" << b.n;
    EXPECT_EQ(int(dots.size()), b.total) << vp::barcodeName(b.system) << " n=" << b.n;
    EXPECT_EQ(dots.front(), 1);
    EXPECT_EQ(dots.back(), 1);
}

// CODE39 "*A*": 3 characters of 3 wide and 6 narrow elements, 2 narrow gaps.
// ITF "12": start (4 narrow), one pair (4 wide, 6 narrow), stop (1 wide, 2 narrow).
INSTANTIATE_TEST_SUITE_P(
    Table, BarWidths,
    testing::Values(Bars{4, "A", 2, {2, 5}, 3 * (3 * 5 + 6 * 2) + 2 * 2},
                    Bars{4, "A", 3, {3, 8}, 3 * (3 * 8 + 6 * 3) + 2 * 3},
                    Bars{69, "A", 6, {6, 15}, 3 * (3 * 15 + 6 * 6) + 2 * 6},
                    Bars{4, "A", 1, {1, 3}, 3 * (3 * 3 + 6 * 1) + 2 * 1},
                    Bars{5, "12", 2, {2, 5}, 4 * 2 + 4 * 5 + 6 * 2 + 5 + 2 * 2},
                    Bars{70, "12", 4, {4, 10}, 4 * 4 + 4 * 10 + 6 * 4 + 10 + 2 * 4},
                    // Modules of one width stay n dots each: EAN13 is 95 modules.
                    Bars{2, "490123456789", 2, {2, 4, 6, 8}, 95 * 2},
                    Bars{73, "{BAB", 3, {3, 6, 9, 12}, (11 * 4 + 13) * 3}));

TEST(BarWidths, WideElementsOfTheTable) {
    const std::map<int, int> want{{1, 3}, {2, 5}, {3, 8}, {4, 10}, {5, 13}, {6, 15}};
    for (auto [n, wide] : want)
        EXPECT_EQ(vp::wideBarDots(n), wide) << n;
}

} // namespace
