#pragma once
// What a page says: the printed runs of text with their place and style, and the page's text
// line by line, in Unicode, with the alignment approximated by spaces.
#include "events.h"
#include "glyphs.h"
#include "layout.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace vp {

struct TextRun {
    int x = 0, y = 0, width = 0, height = 0; // dots on the page, the top left corner first
    CellFont font = CellFont::A;
    int sx = 1, sy = 1; // character size
    bool bold = false;
    int underline = 0; // dots
    bool reverse = false;
    bool upsideDown = false;
    bool rotated = false; // 90 degrees clockwise
    std::string text;     // UTF-8
};

// UTF-8 of one code point (U+FFFD for what is not one).
void appendUtf8(std::string &out, char32_t cp);

// The page's text: one line for each printed line (runs that share their bottom), the runs in
// order across it, each from the column of its left edge (a column is Font A's 12 dots); paper
// fed between lines of text gives blank lines, one for each `lineDots` beyond the first.
std::string pageText(std::vector<TextRun> runs, int lineDots = 30);

// How the characters of a run look.
struct RunStyle {
    CellFont font = CellFont::A;
    int sx = 1, sy = 1;
    bool bold = false;
    int underline = 0;
    bool reverse = false;
    bool upsideDown = false;
    bool rotated = false;
    bool operator==(const RunStyle &) const = default;
};

// Collects what a page says while it is printed. The interpreter tags each character and symbol
// it places on the line; at the page's end the places the layout recorded become `text` events
// (one for each run of characters of one style on one line), `barcode` events (one for each
// symbol) and the page's text.
class PageRecorder {
public:
    // The tag of a character: the run goes on while its style and the line do (`lastTag` is the
    // layout's last tag), else a new run begins.
    int textTag(const RunStyle &style, int lastTag);
    // The tag of a symbol: its symbology, its data as received and its human readable text.
    int symbolTag(const std::string &symbology, const std::string &data, const std::string &text);
    // The page's end: its events (page number `page`) and its text line by line.
    std::string finishPage(int page, const std::vector<Placement> &placed, EventSink &events);

private:
    struct Symbol {
        std::string symbology, data, text;
    };
    int m_next = 1;
    int m_textTag = 0;
    RunStyle m_style;
    std::unordered_map<int, RunStyle> m_styles;
    std::unordered_map<int, Symbol> m_symbols;
};

} // namespace vp
