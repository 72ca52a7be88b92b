// The printer models and their code page numberings: what ESC t n means under `qz` and under
// `generic`, what a byte decodes to, which pages print placeholders, and the model table.
#include "charsets.h"
#include "models.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace {

using vp::CodePageNumbering;

struct Decoded {
    CodePageNumbering numbering;
    int page;
    unsigned char byte;
    char32_t want;
};

std::string name(CodePageNumbering n) {
    return n == CodePageNumbering::Common ? "generic" : "qz";
}

class CodePageBytes : public testing::TestWithParam<Decoded> {};

TEST_P(CodePageBytes, DecodeAsTheNumberingSays) {
    const Decoded &c = GetParam();
    const vp::CodePage *page = vp::findCodePage(c.page, c.numbering);
    ASSERT_NE(page, nullptr) << name(c.numbering) << " ESC t " << c.page;
    const vp::CharTable t = vp::charTable(*page);
    char want[16], got[16];
    std::snprintf(want, sizeof want, "U+%04X", unsigned(c.want));
    std::snprintf(got, sizeof got, "U+%04X", unsigned(t.cp[c.byte]));
    EXPECT_STREQ(got, want) << name(c.numbering) << " ESC t " << c.page << " (" << page->name << ") byte 0x"
                            << std::hex << int(c.byte);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodePageBytes,
    testing::Values(
        // The common numbering the client libraries use.
        Decoded{CodePageNumbering::Common, 16, 0x80, U'€'}, Decoded{CodePageNumbering::Common, 16, 0xFC, U'ü'},
        Decoded{CodePageNumbering::Common, 46, 0xCF, U'П'}, Decoded{CodePageNumbering::Common, 36, 0x99, U'ש'},
        Decoded{CodePageNumbering::Common, 13, 0x9E, U'Ş'}, Decoded{CodePageNumbering::Common, 15, 0xE1, U'α'},
        Decoded{CodePageNumbering::Common, 34, 0x80, U'ђ'}, Decoded{CodePageNumbering::Common, 53, 0x80, U'Ђ'},
        Decoded{CodePageNumbering::Common, 44, 0xF2, U'Ґ'}, Decoded{CodePageNumbering::Common, 40, 0xA4, U'€'},
        // A converter that waits for a combining mark still gives the letter of one byte.
        Decoded{CodePageNumbering::Common, 52, 0xC3, U'Ă'}, Decoded{CodePageNumbering::Common, 52, 0x41, U'A'},
        // The kit's own list: 36 is PC855 there, 28 WPC1251, 16 is not a page.
        Decoded{CodePageNumbering::Kit, 36, 0x80, U'ђ'}, Decoded{CodePageNumbering::Kit, 28, 0xCF, U'П'},
        Decoded{CodePageNumbering::Kit, 21, 0x99, U'ש'},
        // Katakana: rules and corners at 0x80..0x9F, half-width Katakana at 0xA1..0xDF, in both.
        Decoded{CodePageNumbering::Common, 1, 0x95, U'─'}, Decoded{CodePageNumbering::Common, 1, 0x96, U'│'},
        Decoded{CodePageNumbering::Common, 1, 0x98, U'┌'}, Decoded{CodePageNumbering::Common, 1, 0x9B, U'┘'},
        Decoded{CodePageNumbering::Common, 1, 0x8F, U'┼'}, Decoded{CodePageNumbering::Common, 1, 0x80, U'▁'},
        Decoded{CodePageNumbering::Kit, 1, 0x95, U'─'}, Decoded{CodePageNumbering::Kit, 1, 0xB1, U'ｱ'},
        Decoded{CodePageNumbering::Kit, 1, 0xA0, U'\uFFFD'}));

TEST(CodePages, NumbersOutsideANumberingAreNotPages) {
    for (int n : {6, 7, 10, 20, 42, 43, 54, 255})
        EXPECT_EQ(vp::findCodePage(n, CodePageNumbering::Common), nullptr) << n;
    for (int n : {13, 15, 16, 46})
        EXPECT_EQ(vp::findCodePage(n, CodePageNumbering::Kit), nullptr) << n;
}

// Every page of both numberings decodes; exactly those iconv lacks print placeholders.
TEST(CodePages, OnlyPagesWithoutAConverterPrintPlaceholders) {
    std::set<std::string> placeholders;
    for (auto numbering : {CodePageNumbering::Kit, CodePageNumbering::Common})
        for (const auto &p : vp::codePageList(numbering)) {
            const vp::CharTable t = vp::charTable(p);
            EXPECT_EQ(t.placeholder, p.iconvName.empty() && !p.builtIn) << p.name;
            if (t.placeholder)
                placeholders.insert(name(numbering) + " " + std::to_string(p.number));
            else
                EXPECT_LT(t.unmapped, 64) << p.name << ": most of its upper half does not decode";
        }
    EXPECT_EQ(placeholders, (std::set<std::string>{"generic 12", "generic 32", "generic 41", "qz 31", "qz 34",
                                                   "qz 253", "qz 255"}));
    EXPECT_EQ(vp::codePageList(CodePageNumbering::Common).size(), 35u);
}

TEST(Models, TheTableNamesEachModelAndTheKitsPrintersPickQz) {
    ASSERT_GE(vp::printerModels().size(), 2u);
    EXPECT_EQ(vp::printerModels().front().name, "qz");
    const auto generic = vp::findPrinterModel("Generic");
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic->codePages, CodePageNumbering::Common);
    const auto qz = vp::findPrinterModel("qz");
    ASSERT_TRUE(qz);
    EXPECT_EQ(qz->codePages, CodePageNumbering::Kit);
    EXPECT_EQ(qz->identity.model, "QZ4100");
    const auto kw = vp::findPrinterModel("kw-6600");
    ASSERT_TRUE(kw);
    EXPECT_EQ(kw->codePages, CodePageNumbering::Kit);
    EXPECT_EQ(kw->identity.model, "KW-6600");
    EXPECT_FALSE(vp::findPrinterModel("QZ9999"));
    EXPECT_EQ(vp::printerModelNames().rfind("qz, generic, QZ4100", 0), 0u) << vp::printerModelNames();
}

} // namespace
