#pragma once
// The sample receipt: characters per line, the preview text shown in Text1 and the two
// receipt print jobs. Pure functions: the clock and the window's values are passed in.
#include "jobs/bytes.h"

#include <cstdint>

namespace jobs::Receipt {

// Characters per printed line for a model text and the font / dots-per-line options.
int charsPerLine(std::string_view model, bool font8x16, bool dots576);

// The preview: ruler, 15 item lines, hyphens, 3 totals; every line `cpl` wide, CR LF ended.
Bytes previewText(int cpl);

// Text1 keeps "\n" line ends; jobs carry CR LF. These convert between the two (editor text is
// UTF-8, job text Latin-1).
std::string toEditorText(std::string_view jobText);
Bytes fromEditorText(std::string_view editorText);
// The same with the text encoded for a code page list entry (see code_page_text.h).
Bytes fromEditorText(std::string_view editorText, std::string_view codePageEntry);

// "DATE:" mm-dd-yyyy, cpl - 28 spaces, "TIME:" hh:mm:ss: a line exactly `cpl` wide.
Bytes dateTimeLine(const DateTime &now, int cpl);
// mm-dd-yyyy and hh:mm:ss, as the receipt and the page-mode sample print them.
Bytes dateText(const DateTime &now);
Bytes timeText(const DateTime &now);
// The counter shown in the banners: Pi + 1 in decimal, minus sign when negative.
Bytes counterText(std::int16_t pi);
// Pi after a receipt print: +1 when sent, -1 when not; held at the 16-bit limits.
std::int16_t nextCounter(std::int16_t pi, bool sent);

struct Input {
    std::string model; // text of the model list (UTF-8)
    bool font8x16 = false;
    std::int16_t pi = 0; // receipt counter
    int cpl = 42;        // characters per line
    Bytes text1;         // the preview as the box holds it, CR LF line ends
    DateTime now;
};

// "< DRAVONIX <model> NV-BMP DEMO > --<counter>" CR LF, shared by PreLogo and page mode.
Bytes preLogoBanner(std::string_view model, std::int16_t pi);

Bytes receiptJob(const Input &in); // "Print Receipt": NV images 1..5, partial cut
Bytes preLogoJob(const Input &in); // "Print Receipt with PreLogo": NV image 1 last, full cut

} // namespace jobs::Receipt
