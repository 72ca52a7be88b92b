/*
 * Turns the placements of a printed page into events and plain text. While a line is being built,
 * PageRecorder hands out tags and remembers the style or symbol behind each one. At the page's end
 * finishPage looks up the tags the layout recorded, emits barcode and text events, and gathers the
 * text runs for pageText, which sorts them into lines and pads them with spaces. The tag tables
 * live for one page and are emptied when it is finished.
 */
#include "transcript.h"

#include <algorithm>

namespace vp {

void appendUtf8(std::string &out, char32_t cp) {
    // Surrogates and values above the Unicode range have no valid UTF-8 form, so they are replaced
    // before a length is chosen.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For example U+20AC takes this branch: the top four bits give E2, the middle six 82 and
        // the low six AC.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

namespace {

constexpr int kColumnDots = 12;

// Continuation bytes have 10 as their top bits, so counting the others gives characters, not
// bytes: a two-byte letter counts once.
std::size_t codePoints(const std::string &utf8) {
    return std::size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

std::string pageText(std::vector<TextRun> runs, int lineDots) {
    // Sorting by bottom edge brings together runs of different heights that stand on the same
    // baseline row; within a row they go left to right. The sort is stable, so runs at the same
    // place keep their printed order.
    std::stable_sort(runs.begin(), runs.end(), [](const TextRun &a, const TextRun &b) {
        const int ab = a.y + a.height, bb = b.y + b.height;
        return ab != bb ? ab < bb : a.x < b.x;
    });
    std::string out;
    // Negative until a line has been written, so paper above the first line gives no blank lines.
    int lastBottom = -1;
    for (std::size_t i = 0; i < runs.size();) {
        const int bottom = runs[i].y + runs[i].height;
        if (lastBottom >= 0) {
            // The first line's height is its own; the rest of the paper between is fed paper.
            const int blank = (bottom - lastBottom - runs[i].height) / lineDots;
            // With lineDots 30, a 24-dot line ending at 114 after one ending at 24 leaves 114 - 24
            // - 24 = 66 dots, so two blank lines. Lines that overlap give a negative number, which
            // is raised to 0. lineDots must not be zero.
            out.append(std::size_t(std::max(0, blank)), '\n');
        }
        std::string line;
        std::size_t column = 0;
        for (; i < runs.size() && runs[i].y + runs[i].height == bottom; ++i) {
            // A run at x 120 belongs in column 10; after "Total" from column 0 it gets five
            // spaces. A negative x counts as 0. If the line has already passed the column, the run
            // is appended directly, with no space between.
            const std::size_t at = std::size_t(std::max(0, runs[i].x)) / kColumnDots;
            if (at > column) {
                line.append(at - column, ' ');
                column = at;
            }
            line += runs[i].text;
            // Advances by one column per character whatever its width on paper, so wide characters
            // take up fewer columns here than they cover in dots.
            column += codePoints(runs[i].text);
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + '\n';
        lastBottom = bottom;
    }
    return out;
}

int PageRecorder::textTag(const RunStyle &style, int lastTag) {
    // The run continues only if the layout's last tag is the very one given out last and the style
    // is unchanged. Tag 0 stands for no run, which is why numbering starts at 1.
    if (lastTag && lastTag == m_textTag && style == m_style)
        return m_textTag;
    m_textTag = m_next++;
    m_style = style;
    m_styles[m_textTag] = style;
    return m_textTag;
}

int PageRecorder::symbolTag(const std::string &symbology, const std::string &data, const std::string &text) {
    const int tag = m_next++;
    m_symbols[tag] = {symbology, data, text};
    // Ends the current run, so text after the symbol gets a new tag even in the same style.
    m_textTag = 0;
    return tag;
}

std::string PageRecorder::finishPage(int page, const std::vector<Placement> &placed, EventSink &events) {
    std::vector<TextRun> runs;
    for (std::size_t i = 0; i < placed.size();) {
        const Placement &p = placed[i];
        // Symbols and text share one number sequence, so a tag is found in at most one of the two
        // tables. A symbol uses up one placement.
        if (const auto sym = m_symbols.find(p.tag); sym != m_symbols.end()) {
            events.emit("barcode", {{"page", (long long)page},
                                    {"symbology", sym->second.symbology},
                                    {"data", sym->second.data},
                                    {"text", sym->second.text},
                                    {"x", (long long)p.x},
                                    {"y", (long long)p.y},
                                    {"width", (long long)p.width},
                                    {"height", (long long)p.height}});
            ++i;
            continue;
        }
        // The characters of one tag on one line (a run the layout broke over two lines is two).
        TextRun r;
        // A tag without a recorded style keeps the TextRun defaults: Font A, size 1 by 1, no
        // emphasis.
        if (const auto st = m_styles.find(p.tag); st != m_styles.end()) {
            const RunStyle &s = st->second;
            r.font = s.font;
            r.sx = s.sx;
            r.sy = s.sy;
            r.bold = s.bold;
            r.underline = s.underline;
            r.reverse = s.reverse;
            r.upsideDown = s.upsideDown;
            r.rotated = s.rotated;
        }
        int x1 = p.x + p.width, y1 = p.y + p.height;
        r.x = p.x;
        r.y = p.y;
        std::size_t j = i;
        // Takes neighbours with the same tag and the same bottom edge, and widens the box to cover
        // them all. The first placement matches itself, so at least one is consumed and the outer
        // loop moves on.
        for (; j < placed.size() && placed[j].tag == p.tag && placed[j].y + placed[j].height == y1; ++j) {
            r.x = std::min(r.x, placed[j].x);
            r.y = std::min(r.y, placed[j].y);
            x1 = std::max(x1, placed[j].x + placed[j].width);
            appendUtf8(r.text, placed[j].value);
        }
        i = j;
        r.width = x1 - r.x;
        r.height = y1 - r.y;
        if (r.text.find_first_not_of(' ') == std::string::npos)
            continue; // spaces alone say nothing
        events.emit("text", {{"page", (long long)page},
                             {"x", (long long)r.x},
                             {"y", (long long)r.y},
                             {"width", (long long)r.width},
                             {"height", (long long)r.height},
                             {"font", std::string(r.font == CellFont::B ? "B" : "A")},
                             {"size", std::vector<long long>{r.sx, r.sy}},
                             {"bold", r.bold},
                             {"underline", (long long)r.underline},
                             {"reverse", r.reverse},
                             {"upside_down", r.upsideDown},
                             {"rotated", r.rotated},
                             {"text", r.text}});
        runs.push_back(std::move(r));
    }
    // The numbering is not reset, so tags stay distinct from page to page. Clearing m_textTag is
    // needed because the style behind the old tag is gone: the next page must register its own.
    m_styles.clear();
    m_symbols.clear();
    m_textTag = 0;
    return pageText(std::move(runs));
}

} // namespace vp
