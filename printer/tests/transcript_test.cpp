// What a page says as text: runs placed into lines and columns, blank lines for fed paper, and
// the event record's strings carrying that text as UTF-8.
#include "events.h"
#include "transcript.h"

#include <gtest/gtest.h>

namespace {

// Builds text runs by hand to check their layout, then checks UTF-8 encoding and JSON escaping
// without a printer. The later tests pass raw ESC/POS bytes through vptest::print and compare the
// page texts, the dots and the parsed event lines that come back; the last one drives an
// Interpreter directly to catch its replies. The expected numbers share one geometry: normal cells
// of 12 by 24 dots, 30 dots from line to line and 576 dots across, so a change to one of these
// moves many expectations.
vp::TextRun run(int x, int y, const std::string &text, int height = 24) {
    vp::TextRun r;
    r.x = x;
    r.y = y;
    r.height = height;
    r.text = text;
    return r;
}

struct Page {
    const char *what;
    std::vector<vp::TextRun> runs;
    std::string text;
};

class PageText : public testing::TestWithParam<Page> {};

TEST_P(PageText, LinesAndColumns) {
    EXPECT_EQ(vp::pageText(GetParam().runs), GetParam().text) << GetParam().what;
}

// A column is x / 12, so x = 216 gives 18 spaces. Runs share a line by their bottom edge: 0 + 48
// equals 24 + 24, so BIG and small join, with three spaces filling columns 3 to 5. A step of 120
// dots is four lines of 30, hence three blank lines. "Grüße" is five characters in seven bytes, so
// the euro sign at column 6 follows one space.
INSTANTIATE_TEST_SUITE_P(
    Table, PageText,
    testing::Values(
        Page{"nothing", {}, ""},
        Page{"two lines in order", {run(0, 30, "second"), run(0, 0, "first")}, "first\nsecond\n"},
        Page{"a centred run", {run(216, 0, "CENTERED")}, std::string(18, ' ') + "CENTERED\n"},
        Page{"runs of one line, out of order and touching",
             {run(5 * 12, 0, "12.50"), run(0, 0, "TOTAL"), run(0, 30, "BO"), run(24, 30, "LD")},
             "TOTAL12.50\nBOLD\n"},
        Page{"a tall run shares the bottom of its line",
             {run(0, 0, "BIG", 48), run(72, 24, "small")}, "BIG   small\n"},
        Page{"paper fed between lines", {run(0, 0, "top"), run(0, 30 + 90, "after three feeds")},
             "top\n\n\n\nafter three feeds\n"},
        Page{"columns count characters, not bytes", {run(0, 0, "Grüße"), run(72, 0, "€")}, "Grüße €\n"},
        Page{"spaces at the end go", {run(0, 0, "left  "), run(0, 30, "   ")}, "left\n\n"}));

TEST(Utf8, CodePointsOfEveryLength) {
    std::string s;
    // The first four take one, two, three and four bytes. The last two, a surrogate and a value
    // above U+10FFFF, have no UTF-8 form and each become U+FFFD, the bytes EF BF BD.
    for (char32_t c : {U'A', U'é', U'€', U'🧾', char32_t(0xD800), char32_t(0x110000)})
        vp::appendUtf8(s, c);
    EXPECT_EQ(s, "Aé€🧾\xEF\xBF\xBD\xEF\xBF\xBD");
}

struct Escaped {
    std::string in;
    std::string json;
};

class EventStrings : public testing::TestWithParam<Escaped> {};

TEST_P(EventStrings, KeepUtf8AndNumberOtherBytes) {
    EXPECT_EQ(vp::eventJson("text", {{"text", GetParam().in}}), "{\"type\":\"text\",\"text\":" + GetParam().json + "}");
}

INSTANTIATE_TEST_SUITE_P(Table, EventStrings,
                         testing::Values(Escaped{"Привет", "\"Привет\""}, Escaped{"a\"b\\c\n", R"("a\"b\\c\n")"},
                                         Escaped{"\x01\x7f", R"("\u0001\u007f")"},
                                         Escaped{"\xe9t\xe9", R"("\u00e9t\u00e9")"},       // Latin-1 bytes
                                         Escaped{"\xc3", R"("\u00c3")"},                  // a cut sequence
                                         Escaped{"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"}, // a surrogate
                                         Escaped{"\xc0\xaf", R"("\u00c0\u00af")"}));      // overlong

} // namespace

// ---------------------------------------------------------------------------------------------
// Through the interpreter: jobs as client libraries write them, byte by byte.

#include "print_support.h"

#include <nlohmann/json.hpp>

namespace {

using vptest::bytes;
using Json = nlohmann::json;

// Selects the numbering in which ESC t 16 means WPC1252; under the default one, 16 is ignored, as
// the QzModel test shows.
vp::PrinterConfig generic() {
    vp::PrinterConfig c;
    c.codePages = vp::CodePageNumbering::Common;
    return c;
}

// Keeps the order in which the events were reported, which the tests rely on when they index the
// result. A line that is not JSON throws and so fails the test.
std::vector<Json> eventsOf(const vptest::Printed &p, const std::string &type) {
    std::vector<Json> out;
    for (const auto &line : p.events) {
        Json e = Json::parse(line);
        if (e["type"] == type)
            out.push_back(e);
    }
    return out;
}

// The job holds only the code page choice and the text: the test itself adds the reset (ESC @)
// before it and the cut (GS V 0) after it.
struct ClientJob {
    const char *what;
    std::string job;
    std::string text; // the page's text
};

class GenericModel : public testing::TestWithParam<ClientJob> {};

TEST_P(GenericModel, PrintsTheClientsCodePagesAndRules) {
    const ClientJob &c = GetParam();
    const auto p = vptest::print(bytes({27, 64}) + c.job + bytes({29, 86, 0}), generic());
    ASSERT_EQ(p.texts.size(), 1u) << c.what << "\n" << p.all();
    EXPECT_EQ(p.texts[0], c.text) << c.what;
    // Matching text alone would not show that the printer accepted every parameter, so ignored
    // ones are counted too.
    EXPECT_EQ(p.count({"ignored_parameter"}), 0) << c.what << "\n" << p.all();
}

// Literals are split after some hex escapes because an escape takes in every hex digit that
// follows: "\xdfe" would be one number, not \xdf and the letter e. The Hebrew text is expected in
// the order of its bytes, not reversed for display.
INSTANTIATE_TEST_SUITE_P(
    Table, GenericModel,
    testing::Values(
        ClientJob{"WPC1252 (ESC t 16)", bytes({27, 116, 16}) + "Gr\xfc\xdf" "e 12,50 \x80\n", "Grüße 12,50 €\n"},
        ClientJob{"WPC1251 (ESC t 46)", bytes({27, 116, 46}) + "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0\n",
                  "Привет мир\n"},
        ClientJob{"PC862 (ESC t 36)", bytes({27, 116, 36}) + "\x99\x8c\x85\x8d\n", "שלום\n"},
        ClientJob{"PC857 (ESC t 13)", bytes({27, 116, 13}) + "\x9e" "ekerpare\n", "Şekerpare\n"},
        ClientJob{"a Katakana rule", bytes({27, 116, 1}) + std::string(10, '\x95') + "\n", "──────────\n"},
        ClientJob{"a Katakana table border",
                  bytes({27, 116, 1}) + "\x98\x95\x95\x91\x95\x99\n\x96" "ab\x96" "c\x96\n\x9a\x95\x95\x90\x95\x9b\n",
                  "┌──┬─┐\n│ab│c│\n└──┴─┘\n"}));

TEST(QzModel, KeepsTheKitsNumbering) {
    // No configuration is passed, so the default numbering applies. The job ends without a cut,
    // yet its one page is still expected.
    const auto p = vptest::print(bytes({27, 64, 27, 116, 16}) + "\x80\n" + bytes({27, 116, 28}) + "\xcf\n");
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0], "Ç\nП\n") << "16 is no page of the kit's list: PC437 stays";
    EXPECT_EQ(p.count({"ignored_parameter", "ESC t", "\"value\":16"}), 1) << p.all();
}

TEST(KatakanaRule, DrawsAnUnbrokenLine) {
    const auto p = vptest::print(bytes({27, 64, 27, 116, 1}) + std::string(40, '\x95') + "\n" + bytes({29, 86, 0}),
                                 generic());
    ASSERT_EQ(p.pages.size(), 1u);
    int longest = 0;
    for (int y = 0; y < p.pages[0].height; ++y) {
        // Starts again on each row, so dots at the end of one row never join those of the next. A
        // blank dot between cells would leave no stretch longer than 12.
        int run = 0;
        for (int x = 0; x < p.pages[0].width; ++x) {
            run = p.pages[0].at(x, y) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    EXPECT_EQ(longest, 40 * 12) << "40 cells of 12 dots, joined";
}

// The text events of a receipt: one for each run of one style on one line, with its place.
TEST(TextEvents, OneForEachRunWithItsPlaceAndStyle) {
    // Each mode is switched off before the next is switched on, so each event shows one style
    // alone.
    const auto p = vptest::print(bytes({27, 64, 27, 97, 1}) + "CENTERED\n" + bytes({27, 97, 0, 27, 69, 1}) + "TOTAL" +
                                 bytes({27, 69, 0}) + " 12.50\n" + bytes({29, 33, 0x11}) + "BIG\n" +
                                 bytes({29, 33, 0, 27, 45, 1}) + "U\n" + bytes({27, 45, 0, 29, 66, 1}) + "REV\n" +
                                 bytes({29, 66, 0, 27, 123, 1}) + "UPSIDE\n" + bytes({27, 123, 0, 27, 33, 1}) + "b\n" +
                                 bytes({29, 86, 0}));
    ASSERT_EQ(p.texts.size(), 1u);
    // Indents follow from the x positions: 240 / 12 = 20 for the centred line and (576 - 72) / 12
    // = 42 for the turned one.
    EXPECT_EQ(p.texts[0], std::string(20, ' ') + "CENTERED\nTOTAL 12.50\nBIG\nU\nREV\n" + std::string(42, ' ') +
                              "UPSIDE\nb\n");
    const auto texts = eventsOf(p, "text");
    // Seven lines give eight events, because bold ends inside the second line and splits it into
    // two runs.
    ASSERT_EQ(texts.size(), 8u) << p.all();
    auto field = [&](std::size_t i, const char *f) { return texts[i][f]; };
    EXPECT_EQ(texts[0]["text"], "CENTERED");
    EXPECT_EQ(field(0, "x"), (576 - 96) / 2);
    EXPECT_EQ(field(0, "y"), 0);
    EXPECT_EQ(field(0, "width"), 96);
    EXPECT_EQ(field(0, "height"), 24);
    EXPECT_EQ(field(0, "page"), 1);
    EXPECT_EQ(texts[1]["text"], "TOTAL");
    EXPECT_EQ(field(1, "bold"), true);
    EXPECT_EQ(field(1, "y"), 30);
    EXPECT_EQ(texts[2]["text"], " 12.50");
    EXPECT_EQ(field(2, "bold"), false);
    // Five bold characters of 12 dots come first; the space belongs to this run because bold went
    // off before it.
    EXPECT_EQ(field(2, "x"), 60);
    EXPECT_EQ(texts[3]["text"], "BIG");
    EXPECT_EQ(field(3, "size"), Json::array({2, 2}));
    EXPECT_EQ(field(3, "height"), 48);
    EXPECT_EQ(field(4, "underline"), 1);
    EXPECT_EQ(field(5, "reverse"), true);
    EXPECT_EQ(field(6, "upside_down"), true);
    EXPECT_EQ(field(6, "x"), 576 - 72) << "turned: the run ends at the right edge";
    EXPECT_EQ(field(7, "font"), "B");
    EXPECT_EQ(field(0, "underline"), 0);
    EXPECT_EQ(field(0, "font"), "A");
}

TEST(BarcodeEvents, OneForEachSymbolWithItsDataAndPlace) {
    // GS k 2 takes its digits up to the NUL. The QR store command gives its length as 8: three
    // bytes of function header and the five of HELLO. The symbol prints only at the second GS ( k.
    const auto p = vptest::print(bytes({27, 64, 29, 119, 2, 29, 104, 50, 29, 72, 2, 29, 107, 2}) + "490123456789" +
                                 bytes({0, 10, 29, 40, 107, 8, 0, 49, 80, 48}) + "HELLO" +
                                 bytes({29, 40, 107, 3, 0, 49, 81, 48, 29, 86, 0}));
    const auto codes = eventsOf(p, "barcode");
    ASSERT_EQ(codes.size(), 2u) << p.all();
    EXPECT_EQ(codes[0]["symbology"], "EAN13");
    EXPECT_EQ(codes[0]["data"], "490123456789");
    // The thirteenth digit is computed: 24 from the odd places plus 3 * 34 from the even ones is
    // 126, and 4 more reaches a multiple of ten. The data field keeps the twelve digits as sent.
    EXPECT_EQ(codes[0]["text"], "4901234567894");
    EXPECT_EQ(codes[0]["x"], 0);
    EXPECT_EQ(codes[0]["y"], 0);
    EXPECT_EQ(codes[0]["height"], 50 + 2 + 24) << "bars and the text under them";
    EXPECT_EQ(codes[1]["symbology"], "QR");
    EXPECT_EQ(codes[1]["data"], "HELLO");
    EXPECT_GT(codes[1]["y"].get<int>(), 50);
    EXPECT_EQ(codes[1]["width"], codes[1]["height"]);
    EXPECT_EQ(p.texts[0], "") << "the text under the bars is the symbol's, not a line of text";
}

// Status: a printer out of paper is past its near end too.
TEST(PaperOut, ReportsNearEndToo) {
    std::string answers;
    vp::EventSink events;
    vp::PrinterOutputs o;
    // Replies to all queries run together in one string. It is declared before the printer and so
    // outlives it, as the captured reference needs.
    o.reply = [&](const std::uint8_t *d, std::size_t n) { answers.append(reinterpret_cast<const char *>(d), n); };
    vp::Interpreter printer({}, vptest::glyphs(), events, o);
    vp::PrinterStatus s;
    // Only the end flag is set; the near-end bits in the answers must follow from it.
    s.paperEnd = true;
    printer.setStatus(s);
    // Three queries in one feed: DLE EOT 4 gives 7e, GS r 1 gives 0f, and GS a 255 gives the four
    // bytes 1c 40 0f 0f. In 0f the low two bits are near end and the next two are paper end.
    const std::string q = bytes({16, 4, 4, 29, 114, 1, 29, 97, 255});
    printer.feed(reinterpret_cast<const std::uint8_t *>(q.data()), q.size());
    EXPECT_EQ(vp::hexBytes(reinterpret_cast<const std::uint8_t *>(answers.data()), answers.size()),
              "7e 0f 1c 40 0f 0f");
}

} // namespace
