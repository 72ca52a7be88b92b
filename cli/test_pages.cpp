#include "test_pages.h"

#include "jobs/barcode_jobs.h"
#include "jobs/code_pages.h"
#include "jobs/page_mode_jobs.h"
#include "jobs/receipt_jobs.h"

#include <cctype>
#include <cmath>

namespace qzcli {
namespace {

constexpr int kJapanCharset = 8;

const QByteArray kSelectPrinter("\x1b\x3d\x01", 3); // ESC = 1
const QByteArray kSelectDisplay("\x1b\x3d\x02", 3); // ESC = 2

// A plain number, or a list text read the way the window reads it (its leading number).
std::optional<int> byteSetting(const std::string &text, int prefixWidth) {
    const QString t = QString::fromStdString(text).trimmed();
    bool plain = false;
    int value = t.toInt(&plain);
    if (!plain) {
        if (t.isEmpty() || !t.front().isDigit())
            return std::nullopt;
        value = prefixWidth == CodePages::CodePagePrefixWidth ? CodePages::codePageNumber(t)
                                                              : CodePages::interCharsNumber(t);
    }
    if (value < 0 || value > 255)
        return std::nullopt;
    return value;
}

std::vector<QByteArray> pageJobs(const std::string &page, const TestPageOptions &o) {
    const int cpl = Receipt::charsPerLine(o.model, o.font8x16, o.dots576);
    const QByteArray text1 = Receipt::previewText(cpl);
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
    const std::string cpText =
        o.codePage ? *o.codePage
                   : CodePages::listForModel(o.model).value(0, QStringLiteral("0")).toStdString();
    const auto cp = byteSetting(cpText, CodePages::CodePagePrefixWidth);
    if (!cp) {
        error = "code page \"" + cpText + "\" is not a number from 0 to 255";
        return std::nullopt;
    }
    cs.codePage = *cp;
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

QByteArray testPageBytes(const std::string &page, const TestPageOptions &o, const CharacterSettings &cs,
                         bool serial) {
    QByteArray all;
    for (QByteArray job : pageJobs(page, o)) {
        const char prefix[] = {27, 116, char(cs.codePage), 27, 82, char(cs.charset)};
        job.prepend(prefix, sizeof prefix);
        if (cs.codePage == CodePages::Katakana)
            job.replace('$', '\\');
        all += serial ? kSelectPrinter + job + kSelectDisplay : job;
    }
    return all;
}

} // namespace qzcli
