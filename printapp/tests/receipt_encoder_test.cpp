// The ESC/POS bytes of receipt jobs, compared as hex: bands, feeds, trimming, the head's part of
// a wider or narrower page, and the receipt options around the pages.
#include "receipt_encoder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using qzapp::ReceiptEncoder;
using qzapp::ReceiptOptions;
using Bytes = std::vector<std::uint8_t>;
using qz::testing::toHex;

// A 16-dot head, threshold dithering (grey below 128 is a dot), the bytes kept as they come.
class Encoder : public ::testing::Test {
protected:
    // Replaces the encoder, but leaves what is already in `out`. The sink appends each chunk, so a
    // test compares the whole byte stream however the encoder splits its writes. Since it returns
    // true every time, no test here sees a failing sink.
    void make(const ReceiptOptions &options, std::uint32_t head = 16) {
        encoder = std::make_unique<ReceiptEncoder>(head, options, [this](const std::uint8_t *b, std::size_t n) {
            out.insert(out.end(), b, b + n);
            return true;
        });
    }
    // A row of `width` grey pixels: black where `pattern` has '#'.
    static Bytes row(const std::string &pattern) {
        // One byte per pixel, 0 for '#' and 255 for anything else, so the threshold of 128 used by
        // page() turns exactly the '#' pixels into dots.
        Bytes r;
        for (char c : pattern)
            r.push_back(c == '#' ? 0 : 255);
        return r;
    }
    // Needs at least one row, and all rows as long as the first: addRow() gets a bare pointer and
    // reads the width given to startPage(). A failed ASSERT here leaves only this helper, and the
    // calling test goes on.
    void page(const std::vector<std::string> &rows) {
        ASSERT_TRUE(encoder->startPage(std::uint32_t(rows.front().size()), {QZ_DITHER_THRESHOLD, 128}));
        for (const std::string &r : rows)
            ASSERT_TRUE(encoder->addRow(row(r).data()));
        ASSERT_TRUE(encoder->endPage());
    }
    // Null until make() is called, so each test calls make() before anything else.
    std::unique_ptr<ReceiptEncoder> encoder;
    Bytes out;
};

// As wide as the default head, so no centring or cropping applies. A white row packs to 00 00.
const std::string W(16, '.');
// Dots 0, 8 and 15, leftmost dot in the highest bit: 80 for the first byte, 81 for the second.
const std::string I = "#.......#......#"; // 80 81

// The two leading and five trailing white rows vanish. The run of 3 white rows stays inside the
// first band, which is 2 + 3 + 1 = 6 rows high (06 00), while the run of 20 ends the band and
// becomes a feed of 14 hex. The last row is then a band of its own, and endJob() adds the cut.
TEST_F(Encoder, TrimsWhiteEndsKeepsShortRunsInBandsFeedsLongOnes) {
    make({});
    ASSERT_TRUE(encoder->startJob());
    std::vector<std::string> rows = {W, W, I, I, W, W, W, I};
    rows.insert(rows.end(), 20, W);
    rows.push_back(I);
    rows.insert(rows.end(), 5, W);
    page(rows);
    ASSERT_TRUE(encoder->endJob());
    EXPECT_EQ(toHex(out), "1b 40 "
                        "1d 76 30 00 02 00 06 00 80 81 80 81 00 00 00 00 00 00 80 81 "
                        "1b 4a 14 "
                        "1d 76 30 00 02 00 01 00 80 81 "
                        "1d 56 42 00");
}

// 130 inked rows split into bands of 128 and 2, and 300 white rows into feeds of 255 and 45 (ff
// and 2d). startJob() and endJob() are not called, so neither the reset nor a cut is counted in
// the size.
TEST_F(Encoder, BandsOf128RowsAndFeedsOver255) {
    make({});
    std::vector<std::string> rows(130, I);
    rows.insert(rows.end(), 300, W);
    rows.push_back(I);
    page(rows);
    // Two bands, two 3-byte feeds and a last one-row band: 264 + 12 + 6 + 10 = 292 bytes. It is an
    // ASSERT because the slices below would run past the end of a shorter buffer.
    ASSERT_EQ(out.size(), 8 + 128 * 2 + 8 + 2 * 2 + 6 + 8 + 2);
    EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + 8)), "1d 76 30 00 02 00 80 00");
    const std::size_t second = 8 + 128 * 2;
    EXPECT_EQ(toHex(Bytes(out.begin() + second, out.begin() + second + 8)), "1d 76 30 00 02 00 02 00");
    const std::size_t feeds = second + 8 + 4;
    EXPECT_EQ(toHex(Bytes(out.begin() + feeds, out.begin() + feeds + 6)), "1b 4a ff 1b 4a 2d");
}

// The wide page loses (20 - 16) / 2 = 2 dots on each side, so its ink at 2 and 17 lands on head
// dots 0 and 15 (80 01). The narrow one moves right by 2, from 0 and 11 to 2 and 13 (20 04).
TEST_F(Encoder, HeadPrintsTheMiddleOfAWiderPageAndAPaddedNarrowerOne) {
    make({});
    page({"..#..............#.."}); // 20 wide: dots 2..17 reach the head
    page({"#..........#"});         // 12 wide: centred, two white dots each side
    EXPECT_EQ(toHex(out), "1d 76 30 00 02 00 01 00 80 01 "
                        "1d 76 30 00 02 00 01 00 20 04");
}

// Error diffusion on a narrower page stays inside the picture: the dots are the picture's own,
// dithered at its width, moved to the middle of the head.
TEST_F(Encoder, NarrowPageIsDitheredAtItsOwnWidth) {
    // A second dither stream of the picture's width is the reference. Error diffusion carries its
    // error from row to row, so both streams must get the same rows in the same order. The
    // expected header counts 3 rows, which holds only if the first and last rows have ink and are
    // not trimmed.
    make({});
    const Bytes grey(12, 150);
    qz_dither_stream *s = nullptr;
    ASSERT_EQ(qzDitherOpen(12, QZ_DITHER_FLOYD_STEINBERG, -1, &s), QZ_IMAGE_OK);
    ASSERT_TRUE(encoder->startPage(12, {QZ_DITHER_FLOYD_STEINBERG, -1}));
    std::string want;
    for (int y = 0; y < 3; ++y) {
        std::uint8_t own[2] = {};
        ASSERT_EQ(qzDitherRow(s, grey.data(), own), QZ_IMAGE_OK);
        // The 12 dots sit in the top bits of the 16-bit value; shifting right by 2 centres them on
        // the 16-dot head.
        const unsigned bits = (unsigned(own[0]) << 8 | own[1]) >> 2; // two white dots on the left
        char b[8];
        std::snprintf(b, sizeof b, " %02x %02x", bits >> 8, bits & 0xff);
        want += b;
        ASSERT_TRUE(encoder->addRow(grey.data()));
    }
    qzDitherClose(s);
    ASSERT_TRUE(encoder->endPage());
    EXPECT_EQ(toHex(out), "1d 76 30 00 02 00 03 00" + want);
}

// Cutting after each page is switched on, yet a page trimmed to nothing produces no cut either.
TEST_F(Encoder, PageWithoutInkPrintsNothing) {
    make({qzapp::Cut::Page});
    page({W, W});
    EXPECT_EQ(toHex(out), "");
}

// `name` becomes part of the test's name, so it may hold only letters, digits and underscores. The
// options are applied in the order listed.
struct OptionsCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> options;
    int pages;
    const char *bytes;
};

class EncoderOptions : public Encoder, public ::testing::WithParamInterface<OptionsCase> {};

// Two bytes of ink a page: "1d 76 30 00 02 00 01 00 80 81" (B below).
TEST_P(EncoderOptions, AroundThePages) {
    ReceiptOptions o;
    for (const auto &[name, value] : GetParam().options)
        ASSERT_TRUE(qzapp::setReceiptOption(o, name, value)) << name << "=" << value;
    make(o);
    ASSERT_TRUE(encoder->startJob());
    for (int p = 0; p < GetParam().pages; ++p)
        page({I});
    ASSERT_TRUE(encoder->endJob());
    std::string want = GetParam().bytes;
    // Ends because the inserted hex has no capital B. For the same reason the table's hex digits
    // must stay lowercase.
    for (std::size_t at; (at = want.find('B')) != std::string::npos;)
        want.replace(at, 1, "1d 76 30 00 02 00 01 00 80 81");
    EXPECT_EQ(toHex(out), want);
}

// These rows fix the order around the pages: header logo or early drawer pulse after the reset,
// footer logo before the last cut only, late drawer pulse after that cut. With a cut per page, the
// job's end adds no second one. Each logo is centred and the alignment put back to 00 before the
// page's ink.
INSTANTIATE_TEST_SUITE_P(
    Table, EncoderOptions,
    ::testing::Values(
        OptionsCase{"defaults_cut_partial_at_job_end", {}, 2, "1b 40 B B 1d 56 42 00"},
        OptionsCase{"cut_none", {{"cut", "none"}}, 1, "1b 40 B"},
        OptionsCase{"cut_each_page_full", {{"cut", "page"}, {"cut-kind", "full"}}, 2,
                    "1b 40 B 1d 56 41 00 B 1d 56 41 00"},
        OptionsCase{"drawer_before_pin_2", {{"cash-drawer", "before"}}, 1, "1b 40 1b 70 00 64 64 B 1d 56 42 00"},
        OptionsCase{"drawer_after_pin_5", {{"cash-drawer", "after"}, {"cash-drawer-pin", "5"}}, 1,
                    "1b 40 B 1d 56 42 00 1b 70 01 64 64"},
        OptionsCase{"logos_centred_footer_before_last_cut",
                    {{"logo-header", "1"}, {"logo-footer", "255"}, {"cut", "page"}}, 2,
                    "1b 40 1b 61 01 1c 70 01 00 1b 61 00 B 1d 56 42 00 B 1b 61 01 1c 70 ff 00 1b 61 00 1d 56 42 00"}),
    [](const auto &info) { return std::string(info.param.name); });

struct OptionValue {
    const char *name, *value;
    bool known;
};

class ReceiptOptionValues : public ::testing::TestWithParam<OptionValue> {};

// Checks only whether the pair is accepted; what it does to the bytes is the business of the table
// above.
TEST_P(ReceiptOptionValues, KnownOrRefused) {
    ReceiptOptions o;
    EXPECT_EQ(qzapp::setReceiptOption(o, GetParam().name, GetParam().value), GetParam().known);
}

// Logo numbers are tried at both edges: 255 passes, while 0 and 256 are refused, as is a number
// with trailing text such as 1x. An unknown option name is refused the same way as a bad value.
INSTANTIATE_TEST_SUITE_P(Table, ReceiptOptionValues,
                         ::testing::Values(OptionValue{"cut", "page", true}, OptionValue{"cut", "always", false},
                                           OptionValue{"cut-kind", "full", true}, OptionValue{"cut-kind", "", false},
                                           OptionValue{"cash-drawer", "after", true},
                                           OptionValue{"cash-drawer-pin", "5", true},
                                           OptionValue{"cash-drawer-pin", "3", false},
                                           OptionValue{"logo-header", "none", true},
                                           OptionValue{"logo-footer", "255", true},
                                           OptionValue{"logo-footer", "256", false},
                                           OptionValue{"logo-header", "0", false},
                                           OptionValue{"logo-header", "1x", false},
                                           OptionValue{"colour", "red", false}));

} // namespace
