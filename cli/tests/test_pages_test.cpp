// Test pages: the builders' bytes behind the window's character settings prefix, the Katakana
// coupling, and the serial frame.
#include "test_pages.h"
#include "test_support.h"

#include "jobs/barcode_jobs.h"
#include "jobs/page_mode_jobs.h"
#include "jobs/receipt_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qzcli {
namespace {

namespace Barcode = jobs::Barcode;
namespace PageMode = jobs::PageMode;
namespace Receipt = jobs::Receipt;

// The length 6 is given because the bytes hold zeros: built from the literal alone, the string
// would end before the first \x00, after two bytes. The bytes are ESC t 0 and ESC R 0, so code
// page 0 and character set 0.
const std::string kPlainPrefix("\x1bt\x00\x1bR\x00", 6);

std::string withPrefix(const std::string &prefix, const std::string &job) {
    return prefix + job;
}

using qz::testing::hexOf;

TEST(TestPagesTest, EveryPageIsItsBuildersBytesBehindThePrefix) {
    TestPageOptions o;
    // A fixed time, handed both to the builders' inputs and, through o, to testPageBytes, so that
    // both sides can print the same date and time.
    o.now = jobs::DateTime{2026, 3, 4, 5, 6, 7};
    std::string error;
    const auto cs = characterSettings(o, error);
    ASSERT_TRUE(cs) << error;
    const int cpl = Receipt::charsPerLine(o.model, false, false);
    const Receipt::Input receipt{o.model, false, 0, cpl, Receipt::previewText(cpl), o.now};
    const PageMode::Input pageMode{o.model, 0, cpl, Receipt::previewText(cpl), o.now};
    // A page made of several jobs repeats the prefix before each job, not just once at its start:
    // "barcodes" carries it four times and "page-mode" twice.
    const std::pair<std::string, std::string> pages[] = {
        {"receipt", withPrefix(kPlainPrefix, Receipt::receiptJob(receipt))},
        {"prelogo", withPrefix(kPlainPrefix, Receipt::preLogoJob(receipt))},
        {"qr", withPrefix(kPlainPrefix, Barcode::qrJob())},
        {"pdf417", withPrefix(kPlainPrefix, Barcode::pdf417Job())},
        {"ean13", withPrefix(kPlainPrefix, Barcode::ean13Page())},
        {"barcodes", withPrefix(kPlainPrefix, Barcode::code39Page()) +
                         withPrefix(kPlainPrefix, Barcode::code128Page()) +
                         withPrefix(kPlainPrefix, Barcode::code93Page()) +
                         withPrefix(kPlainPrefix, Barcode::ean13Page())},
        {"page-mode", withPrefix(kPlainPrefix, *PageMode::job(0, pageMode)) +
                          withPrefix(kPlainPrefix, *PageMode::job(1, pageMode))},
    };
    for (const auto &[page, want] : pages)
        EXPECT_EQ(hexOf(testPageBytes(page, o, *cs, false)), hexOf(want)) << page;
    // This loop takes its names from testPageNames(), so a page that is missing from the table
    // above is still checked, though only for not being empty.
    for (const std::string &page : testPageNames())
        EXPECT_FALSE(testPageBytes(page, o, *cs, false).empty()) << page;
}

TEST(TestPagesTest, SerialPortsGetTheFrame) {
    TestPageOptions o;
    // The last argument asks for the serial frame: ESC = 1 goes before the prefix and ESC = 2
    // after the job. The default CharacterSettings has to give the same prefix as code page 0 and
    // character set 0.
    const std::string bytes = testPageBytes("qr", o, CharacterSettings{}, true);
    EXPECT_EQ(hexOf(bytes),
              hexOf(std::string("\x1b=\x01", 3) + kPlainPrefix + Barcode::qrJob() + std::string("\x1b=\x02", 3)));
}

struct SettingsCase {
    std::optional<std::string> codePage, charset;
    std::string model;
    int wantCp, wantIc; // -1: refused
};

TEST(TestPagesTest, CharacterSettingsFromNumbersAndListTexts) {
    // A list text counts by its leading number, so "17 - 866 Cyrillic" gives 17. 256, a text
    // without a number and a negative number are refused.
    const SettingsCase cases[] = {
        {{}, {}, "QZ4100", 0, 0},
        {"17", {}, "QZ4100", 17, 0},
        {"17 - 866 Cyrillic", "3 - U.K.", "QZ4100", 17, 3},
        {"1", {}, "QZ4100", 1, 8},  // Katakana brings Japan
        {"1", "2", "QZ4100", 1, 2}, // unless a character set is given
        {"256", {}, "QZ4100", -1, -1},
        {"abc", {}, "QZ4100", -1, -1},
        {{}, "-1", "QZ4100", -1, -1},
    };
    for (const SettingsCase &c : cases) {
        TestPageOptions o;
        o.codePage = c.codePage;
        o.charset = c.charset;
        o.model = c.model;
        std::string error;
        const auto cs = characterSettings(o, error);
        const std::string label = c.codePage.value_or("-") + "/" + c.charset.value_or("-");
        // wantCp alone marks a refusal; wantIc is not looked at then. The continue keeps the
        // checks below from reading an empty cs.
        if (c.wantCp < 0) {
            EXPECT_FALSE(cs) << label;
            EXPECT_FALSE(error.empty()) << label;
            continue;
        }
        ASSERT_TRUE(cs) << label << ": " << error;
        EXPECT_EQ(cs->codePage, c.wantCp) << label;
        EXPECT_EQ(cs->charset, c.wantIc) << label;
    }
}

TEST(TestPagesTest, KatakanaSwapsDollarForYenAsTheWindowDoes) {
    TestPageOptions o;
    const std::string bytes = testPageBytes("receipt", o, CharacterSettings{1, 8}, false);
    // rfind with position 0 can match only at the very start, so this tests that the bytes begin
    // with ESC t 1, ESC R 8.
    EXPECT_EQ(bytes.rfind(std::string("\x1bt\x01\x1bR\x08", 6), 0), 0u);
    EXPECT_EQ(bytes.find('$'), std::string::npos);
    const std::string plain = testPageBytes("receipt", o, CharacterSettings{0, 0}, false);
    const auto count = [](const std::string &s, char c) { return std::count(s.begin(), s.end(), c); };
    // Each dollar sign of the plain page must come back as one backslash byte, the code of the yen
    // sign in the Japan set. Backslashes the plain page already has are subtracted first.
    EXPECT_EQ(count(plain, '$'), count(bytes, '\\') - count(plain, '\\'));
}

} // namespace
} // namespace qzcli
