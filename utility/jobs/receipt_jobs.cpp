/*
 * Lays out the sample receipt and wraps it into the two print jobs. previewText makes the text for
 * a line width from charsPerLine; toEditorText and fromEditorText carry it to the edit box and
 * back, and the result comes in again as Input::text1. The job builders put commands, banner and
 * date line around that text without wrapping it again. The counter is passed in and returned, so
 * the caller keeps it between prints.
 */
#include "jobs/receipt_jobs.h"

#include "jobs/code_page_text.h"
#include "jobs/command_texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

using namespace jobs::CommandText;

namespace jobs::Receipt {
namespace {

// The two widths and the two characters of row's middle text make 32 fixed columns; the gaps in
// row depend on that sum.
constexpr std::size_t NameWidth = 21;
constexpr std::size_t AmountWidth = 9;

struct Line {
    const char *name;
    const char *amount;
};

constexpr std::array<Line, 15> Items{{
    {"1. SODA POP", "$3.25"},
    {"2. PAPAYA JUICE", "$2.50"},
    {"3. MILK SHAKE", "$1.75"},
    {"4. COCA COLA", "$2.50"},
    {"6. CREAM SODA", "$5.25"},
    {"7. GUAVA JUICE", "$0.50"},
    {"8. ALMOND SYRUP", "$0.50"},
    {"9. SODA POP", "$3.25"},
    {"10. PAPAYA JUICE", "$2.50"},
    {"11. MILK SHAKE", "$1.75"},
    {"12. COCA COLA", "$2.50"},
    {"13. CREAM SODA", "$5.25"},
    {"14. GUAVA JUICE", "$0.50"},
    {"15. ALMOND SYRUP", "$0.50"},
    {"16. SODA POP", "$3.25"},
}};

// Fixed texts, not worked out from Items: a changed price there leaves them as they are.
constexpr std::array<Line, 3> Totals{{
    {"TOTAL  :", "$19.50"},
    {"CASH   :", "$20.00"},
    {"CHANGE :", "$0.50"},
}};

// A negative count must become 0 here, since as a size_t it would be enormous and the string
// constructor would throw.
Bytes spaces(int n) {
    return Bytes(std::size_t(std::max(n, 0)), ' ');
}

// Text padded or cut to exactly width characters, on the left or the right.
Bytes leftJustified(std::string_view s, std::size_t width) {
    // Cutting first guarantees out.size() <= width, so the subtraction below cannot wrap around.
    Bytes out(s.substr(0, width));
    return out + Bytes(width - out.size(), ' ');
}
Bytes rightJustified(std::string_view s, std::size_t width) {
    Bytes out(s.substr(0, width));
    return Bytes(width - out.size(), ' ') + out;
}

// The two halves round so that together they give cpl - 32: for 42 they are 5 and 5, for 35 they
// are 2 and 1. Below 32 both gaps are empty and the row stays 32 wide.
Bytes row(const Line &line, const Bytes &middle, int cpl) {
    return leftJustified(line.name, NameWidth) + spaces((cpl - 31) / 2) + middle + spaces((cpl - 32) / 2) +
           rightJustified(line.amount, AmountWidth) + CrLf;
}

Bytes twoDigits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// CR LF line ends, whatever the editor held.
std::string withCrLf(std::string_view editorText) {
    std::string text;
    text.reserve(editorText.size() + editorText.size() / 16);
    for (std::size_t i = 0; i < editorText.size(); ++i) {
        // "a\r\nb" and "a\nb" both come out as "a\r\nb"; a "\r" without "\n" after it is kept.
        if (editorText[i] == '\r' && i + 1 < editorText.size() && editorText[i + 1] == '\n')
            continue; // the "\n" that follows writes the pair
        if (editorText[i] == '\n')
            text += '\r';
        text += editorText[i];
    }
    return text;
}

} // namespace

// The two named models are tested first, so dots576 has no effect on them.
int charsPerLine(std::string_view model, bool font8x16, bool dots576) {
    if (model == "QZ1310")
        return font8x16 ? 48 : 35;
    if (model == "KW-6600 Printer")
        return font8x16 ? 42 : 32;
    if (dots576)
        return font8x16 ? 64 : 48;
    return font8x16 ? 56 : 42;
}

Bytes previewText(int cpl) {
    Bytes text;
    // The ruler shows the last digit of the column: a width of 12 gives 123456789012.
    for (int i = 1; i <= cpl; ++i)
        text += char('0' + i % 10);
    text += CrLf;
    for (const Line &item : Items)
        text += row(item, "*1", cpl);
    text += Bytes(std::size_t(std::max(cpl, 0)), '-') + CrLf;
    for (const Line &total : Totals)
        text += row(total, "  ", cpl);
    return text;
}

std::string toEditorText(std::string_view jobText) {
    std::string text = utf8OfLatin1(jobText);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

Bytes fromEditorText(std::string_view editorText) {
    // Line ends are settled while the text is still UTF-8; both characters are ASCII and pass
    // through the encoding unchanged.
    return latin1(withCrLf(editorText));
}

Bytes fromEditorText(std::string_view editorText, std::string_view codePageEntry) {
    return CodePages::encodeText(withCrLf(editorText), codePageEntry);
}

Bytes dateText(const DateTime &now) {
    if (!now.valid)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.month, now.day, now.year);
    return text;
}

Bytes timeText(const DateTime &now) {
    if (!now.valid)
        return {};
    return twoDigits(now.hour) + ':' + twoDigits(now.minute) + ':' + twoDigits(now.second);
}

Bytes dateTimeLine(const DateTime &now, int cpl) {
    // 28 is the fixed part: 5 + 10 for the date and 5 + 8 for the time. A width of 42 leaves 14
    // blanks; below 28 there are none and the line stays 28 long.
    return "DATE:" + dateText(now) + spaces(cpl - 28) + "TIME:" + timeText(now);
}

Bytes counterText(std::int16_t pi) {
    // Widened to int before adding, so 32767 prints as 32768.
    return std::to_string(int(pi) + 1);
}

std::int16_t nextCounter(std::int16_t pi, bool sent) {
    if (sent)
        return pi == std::numeric_limits<std::int16_t>::max() ? pi : std::int16_t(pi + 1);
    return pi == std::numeric_limits<std::int16_t>::min() ? pi : std::int16_t(pi - 1);
}

Bytes preLogoBanner(std::string_view model, std::int16_t pi) {
    return "< DRAVONIX " + latin1(model) + " NV-BMP DEMO > --" + counterText(pi) + CrLf;
}

Bytes receiptJob(const Input &in) {
    Bytes job = Justify_Centering + printNvImage(1) + CrLf;
    job += Justify_Left + (in.font8x16 ? Font_8x16 : Font_12x24);
    // Differs from preLogoBanner in the blanks inside the angle brackets, so the helper cannot
    // stand in here.
    job += "<DRAVONIX " + latin1(in.model) + " NV-BMP DEMO> --" + counterText(in.pi) + CrLf;
    job += dateTimeLine(in.now, in.cpl) + CrLf + CrLf;
    job += in.text1;
    // Image 1 already stands at the top of the receipt.
    for (int image = 2; image <= 5; ++image)
        job += printNvImage(image);
    job += CrLf + GS + "V1"; // GS V 49: partial cut
    return job;
}

Bytes preLogoJob(const Input &in) {
    // The line count is a raw byte: char(1) feeds one line, while the digit '1' would mean 49.
    Bytes job = Justify_Centering + Bold_On + Feed_Lines + char(1);
    job += preLogoBanner(in.model, in.pi);
    job += Justify_Left + Bold_Off + Feed_Lines + char(2);
    job += dateTimeLine(in.now, in.cpl) + CrLf + CrLf;
    job += in.text1 + CrLf + CrLf;
    job += Justify_Left + printNvImage(1) + Justify_Left;
    // GS is a single char, and adding a literal to it would be pointer arithmetic; the Bytes makes
    // it a string join.
    job += Bytes(1, GS) + "V0" + CrLf; // GS V 48: full cut
    return job;
}

} // namespace jobs::Receipt
