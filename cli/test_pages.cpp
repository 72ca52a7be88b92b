/*
 * Turns a page name and a set of options into the bytes of one or more print jobs.
 * characterSettings first resolves the option texts to two numbers and reports a bad text through
 * its error argument. testPageBytes then takes those numbers, gets the jobs from pageJobs and puts
 * the prefix and, for serial ports, the frame around each one. The settings have to be resolved
 * first, because testPageBytes writes them as single bytes and does no range check of its own. No
 * port is opened here: the caller gets one string to send.
 */
#include "test_pages.h"

#include "jobs/barcode_jobs.h"
#include "jobs/code_pages.h"
#include "jobs/page_mode_jobs.h"
#include "jobs/receipt_jobs.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qzcli {
namespace {

namespace Barcode = jobs::Barcode;
namespace CodePages = jobs::CodePages;
namespace PageMode = jobs::PageMode;
namespace Receipt = jobs::Receipt;

constexpr int kJapanCharset = 8;

const std::string kSelectPrinter("\x1b\x3d\x01", 3); // ESC = 1
const std::string kSelectDisplay("\x1b\x3d\x02", 3); // ESC = 2

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Text without the blanks around it.
std::string trimmed(const std::string &text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

// The whole text as a decimal integer (an optional sign, then digits only).
std::optional<int> plainInteger(const std::string &t) {
    // An empty text, or a sign with nothing after it, leaves i at the end of the text and is
    // refused below.
    std::size_t i = t.size() > 0 && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i == t.size())
        return std::nullopt;
    long long value = 0;
    for (std::size_t k = i; k < t.size(); ++k) {
        if (!isDigit(t[k]))
            return std::nullopt;
        value = value * 10 + (t[k] - '0');
        // Checked after every digit, so value stays far inside long long however many digits
        // follow. The bound is on the magnitude, before the sign is applied, so "-2147483648" is
        // refused too.
        if (value > 2147483647)
            return std::nullopt;
    }
    return int(t[0] == '-' ? -value : value);
}

// A plain number, or a list text read the way the window reads it (its leading number).
std::optional<int> byteSetting(const std::string &text, int prefixWidth) {
    const std::string t = trimmed(text);
    const std::optional<int> plain = plainInteger(t);
    int value = plain.value_or(0);
    if (!plain) {
        // "3 - U.K." is no plain integer but begins with a digit, so it goes on to the list
        // reader; "U.K." alone stops here.
        if (t.empty() || !isDigit(t.front()))
            return std::nullopt;
        value = prefixWidth == CodePages::CodePagePrefixWidth ? CodePages::codePageNumber(t)
                                                              : CodePages::interCharsNumber(t);
    }
    // Both routes meet here, so "-1" and "256" are refused although they parse as integers.
    if (value < 0 || value > 255)
        return std::nullopt;
    return value;
}

std::vector<std::string> pageJobs(const std::string &page, const TestPageOptions &o) {
    const int cpl = Receipt::charsPerLine(o.model, o.font8x16, o.dots576);
    const std::string text1 = Receipt::previewText(cpl);
    const Receipt::Input receipt{o.model, o.font8x16, 0, cpl, text1, o.now};
    const PageMode::Input pageMode{o.model, 0, cpl, text1, o.now};
    if (page == "receipt")
        return {Receipt::receiptJob(receipt)};
    if (page == "prelogo")
        return {Receipt::preLogoJob(receipt)};
    if (page == "barcodes")
        return {Barcode::code39Page(), Barcode::code128Page(), Barcode::code93Page(), Barcode::ean13Page()};
    if (page == "code39")
        return {Barcode::code39Page()};
    if (page == "code128")
        return {Barcode::code128Page()};
    if (page == "code93")
        return {Barcode::code93Page()};
    if (page == "ean13")
        return {Barcode::ean13Page()};
    if (page == "qr")
        return {Barcode::qrJob()};
    if (page == "pdf417")
        return {Barcode::pdf417Job()};
    if (page == "page-mode")
        return {*PageMode::job(0, pageMode), *PageMode::job(1, pageMode)};
    // An unknown name gives no jobs, and testPageBytes then returns an empty string, not an error.
    return {};
}

} // namespace

const std::vector<std::string> &testPageNames() {
    static const std::vector<std::string> names{"receipt", "prelogo", "barcodes", "code39", "code128",
                                                "code93",  "ean13",   "qr",       "pdf417", "page-mode"};
    return names;
}

std::optional<CharacterSettings> characterSettings(const TestPageOptions &o, std::string &error) {
    CharacterSettings cs;
    const CodePages::List &list = CodePages::listForModel(o.model);
    const std::string cpText = o.codePage ? *o.codePage : list.empty() ? std::string("0") : list.front();
    const auto cp = byteSetting(cpText, CodePages::CodePagePrefixWidth);
    if (!cp) {
        error = "code page \"" + cpText + "\" is not a number from 0 to 255";
        return std::nullopt;
    }
    cs.codePage = *cp;
    // The default depends on the code page just resolved, so this has to come after it. A charset
    // given by the user wins even under Katakana.
    const std::string icText =
        o.charset ? *o.charset : (cs.codePage == CodePages::Katakana ? std::to_string(kJapanCharset) : "0");
    const auto ic = byteSetting(icText, CodePages::InterCharsPrefixWidth);
    if (!ic) {
        error = "character set \"" + icText + "\" is not a number from 0 to 255";
        return std::nullopt;
    }
    cs.charset = *ic;
    return cs;
}

std::string testPageBytes(const std::string &page, const TestPageOptions &o, const CharacterSettings &cs,
                          bool serial) {
    std::string all;
    for (std::string job : pageJobs(page, o)) {
        // A char array without a closing NUL, so sizeof is exactly the six bytes to insert.
        const char prefix[] = {27, 116, char(cs.codePage), 27, 82, char(cs.charset)};
        job.insert(0, prefix, sizeof prefix);
        if (cs.codePage == CodePages::Katakana)
            std::replace(job.begin(), job.end(), '$', '\\');
        // The frame goes around each job, not around the page: "barcodes" on a serial port gives
        // four framed jobs in a row.
        all += serial ? kSelectPrinter + job + kSelectDisplay : job;
    }
    return all;
}

} // namespace qzcli
