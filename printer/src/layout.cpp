/*
 * Composes items into lines and puts their dots on the paper, directly in standard mode or through
 * a canvas in page mode. Items gather at a cursor until the line is full or printed; only then are
 * height, alignment and final place known. Standard lines go onto rows claimed at the end of the
 * paper, while page lines are turned onto the canvas, which printPage copies to the paper. Tagged
 * items leave a record of where they landed, first in canvas coordinates in page mode. Rows past
 * m_rows are kept blank throughout, so ink can be merged into new rows without clearing them.
 */
#include "layout.h"

#include <algorithm>

namespace vp {

Layout::Layout(int paperDots, int maxPageRows)
    : areaWidth(paperDots), m_paperDots(paperDots), m_maxRows(maxPageRows), m_paper(paperDots, 0) {}

int Layout::areaLeft() const {
    return std::min(leftMargin, m_paperDots - 1);
}
// The area is cut at the paper's edge but stays at least one dot wide: on 576 dots, a margin of
// 500 and a width of 200 end at 576.
int Layout::areaRight() const {
    return std::min(m_paperDots, areaLeft() + std::max(areaWidth, 1));
}

void Layout::place(Dots item, int advance, int tag, std::uint32_t value) {
    const int w = item.width;
    placeItem(LineItem{0, std::move(item), nullptr, tag, value}, w, advance);
}

void Layout::placeShared(const Dots &shared, int advance, int tag, std::uint32_t value) {
    placeItem(LineItem{0, {}, &shared, tag, value}, shared.width, advance);
}

// Items printed in one go beyond this (page mode drawn over and over without printing) are not
// recorded: what a page says stays bounded like the page itself.
constexpr std::size_t kMaxPlacements = 1u << 20;

// Untagged items leave no record, and a full list drops further ones silently; the dots are drawn
// either way.
void Layout::record(std::vector<Placement> &to, const LineItem &item, int x, int y, int w, int h) {
    if (item.tag && to.size() < kMaxPlacements)
        to.push_back({item.tag, item.value, x, y, w, h});
}

// The swap empties the list, so each placement is handed out once. Take them before clearPaper(),
// which discards them.
std::vector<Placement> Layout::takePlacements() {
    std::vector<Placement> out;
    out.swap(m_placed);
    return out;
}

// The wrap test uses the item's width, while the cursor moves by its advance. An item too wide for
// the area is still placed when the line is empty, as printing first would gain no room.
void Layout::placeItem(LineItem item, int width, int advance) {
    const int tag = item.tag;
    if (pageMode) {
        if (!m_pageItems.empty() && pageX + width > localWidth())
            printPageLine();
        item.x = pageX;
        m_pageItems.push_back(std::move(item));
        pageX += advance;
        m_lastTag = tag;
        return;
    }
    if (!m_items.empty() && areaLeft() + m_cursor + width > areaRight())
        printLine();
    item.x = areaLeft() + m_cursor;
    m_items.push_back(std::move(item));
    m_cursor += advance;
    m_lastTag = tag;
}

void Layout::setCursor(int x) {
    m_lastTag = 0;
    if (pageMode) {
        pageX = std::clamp(x, 0, localWidth());
        return;
    }
    m_cursor = std::clamp(x, 0, areaRight() - areaLeft());
}

void Layout::printLine(int feed) {
    if (pageMode) {
        printPageLine(feed);
        return;
    }
    const int spacing = feed < 0 ? lineSpacing : feed;
    m_lastTag = 0;
    // With nothing to print the feed is the exact amount asked for, and a cursor moved by
    // setCursor still returns to the left.
    if (m_items.empty()) {
        feedDots(spacing);
        m_cursor = 0;
        return;
    }
    int height = 0, right = areaLeft();
    for (const auto &it : m_items) {
        height = std::max(height, it.dots().height);
        right = std::max(right, it.x + it.dots().width);
    }
    int shift = 0;
    // Alignment moves the line as a whole by the room right of its last dot: with the area ending
    // at 576 and the line at 376, centre shifts by 100 and right by 200.
    const int free = areaRight() - right;
    if (free > 0 && align == Align::Centre)
        shift = free / 2;
    else if (free > 0 && align == Align::Right)
        shift = free;
    // Taken before any rows are claimed, since claiming moves m_rows and the placements need the
    // line's first row.
    const int lineTop = m_rows;
    if (upsideDown) {
        Dots line(m_paperDots, height);
        for (const auto &it : m_items)
            blit(line, it.dots(), it.x + shift, height - it.dots().height);
        appendRows(turned180(line));
        // Turned about the line's centre: the right edge comes left, the bottom line on top.
        for (const auto &it : m_items)
            record(m_placed, it, m_paperDots - (it.x + shift) - it.dots().width, lineTop, it.dots().width,
                   it.dots().height);
    } else {
        for (const auto &it : m_items)
            record(m_placed, it, it.x + shift, lineTop + height - it.dots().height, it.dots().width,
                   it.dots().height);
        // Drawn straight onto the paper: the rows claimed are blank.
        const int top = m_rows;
        // Near the page limit fewer rows than the line's height may be granted, or none; the check
        // against m_rows below stops drawing at the last row granted.
        if (claimRows(height)) {
            for (const auto &it : m_items) {
                const Dots &d = it.dots();
                const int y0 = top + height - d.height;
                const int x0 = std::max(0, it.x + shift), x1 = std::min(m_paperDots, it.x + shift + d.width);
                for (int y = 0; y < d.height; ++y) {
                    if (y0 + y >= m_rows)
                        break;
                    // Columns cut off at the paper's left edge are skipped in the source too, so
                    // the rest keep their places.
                    const std::uint8_t *src = d.row(y) + (x0 - it.x - shift);
                    std::uint8_t *dst = m_paper.row(y0 + y) + x0;
                    for (int x = x0; x < x1; ++x)
                        *dst++ |= *src++;
                }
            }
        }
    }
    // The line's own height counts towards the feed: 24 high with spacing 30 feeds 6 more, 48 high
    // feeds none.
    if (spacing > height)
        feedDots(spacing - height);
    m_items.clear();
    m_cursor = 0;
}

void Layout::feedDots(int dots) {
    if (dots > 0)
        claimRows(dots);
}

// Grants at most what is left under m_maxRows. The buffer starts at 256 rows and doubles, so 280
// rows needed from 256 give 512, if the limit allows. Growing may move the data, so earlier row
// pointers must not be kept.
std::uint8_t *Layout::claimRows(int rows) {
    const int add = std::min(rows, std::max(0, m_maxRows - m_rows));
    if (add <= 0)
        return nullptr;
    if (m_rows + add > m_paper.height) {
        const int grow = std::max(m_rows + add, std::min(m_maxRows, std::max(256, m_paper.height * 2)));
        m_paper.data.resize(std::size_t(grow) * std::size_t(m_paperDots), 0);
        m_paper.height = grow;
    }
    std::uint8_t *first = m_paper.row(m_rows);
    m_rows += add;
    return first;
}

void Layout::appendRows(const Dots &rows) {
    // The rows really granted are m_rows - before; copying rows.height instead could run past the
    // buffer at the page limit.
    const int before = m_rows;
    if (std::uint8_t *dst = claimRows(rows.height))
        std::copy_n(rows.data.begin(), std::size_t(m_rows - before) * std::size_t(m_paperDots), dst);
}

// Blanks just the used rows, which keeps the rest of the buffer blank and its capacity for the
// next page.
void Layout::clearPaper() {
    std::fill_n(m_paper.data.begin(), std::size_t(m_rows) * std::size_t(m_paperDots), 0);
    m_rows = 0;
    m_placed.clear();
}

// Page mode -------------------------------------------------------------------------------

void Layout::enterPageMode() {
    pageMode = true;
    m_pageItems.clear();
    pageX = 0;
    pageY = 0;
    if (m_canvas.width != m_areaW || m_canvas.height != m_areaH)
        m_canvas = Dots(m_areaW, m_areaH);
    else
        std::fill(m_canvas.data.begin(), m_canvas.data.end(), 0);
}

// Outside page mode the area is only stored, and enterPageMode makes the canvas from it.
void Layout::setPageArea(int x, int y, int w, int h) {
    m_areaX = x;
    m_areaY = y;
    m_areaW = w;
    m_areaH = h;
    if (pageMode)
        m_canvas = Dots(w, h);
    pageX = 0;
    pageY = 0;
}

void Layout::setDirection(int d) {
    m_dir = d & 3;
    pageX = 0;
    pageY = 0;
}

int Layout::localWidth() const {
    return (m_dir & 1) ? m_areaH : m_areaW;
}
int Layout::localHeight() const {
    return (m_dir & 1) ? m_areaW : m_areaH;
}

// Local (along the print direction) to physical canvas coordinates.
void Layout::drawLocal(const Dots &item, int lx, int ly) {
    const int W = m_canvas.width, H = m_canvas.height;
    for (int y = 0; y < item.height; ++y)
        for (int x = 0; x < item.width; ++x) {
            if (!item.at(x, y))
                continue;
            const int u = lx + x, v = ly + y;
            int px = u, py = v;
            switch (m_dir) {
            case 1: // bottom to top, starting lower left
                px = v;
                py = H - 1 - u;
                break;
            case 2: // right to left, starting lower right
                px = W - 1 - u;
                py = H - 1 - v;
                break;
            case 3: // top to bottom, starting upper right
                px = W - 1 - v;
                py = u;
                break;
            default:
                break;
            }
            if (m_canvas.inside(px, py))
                m_canvas.at(px, py) = 1;
        }
}

void Layout::printPageLine(int feed) {
    const int spacing = feed < 0 ? lineSpacing : feed;
    int height = 0;
    for (const auto &it : m_pageItems)
        height = std::max(height, it.dots().height);
    const int W = m_canvas.width, H = m_canvas.height;
    for (const auto &it : m_pageItems) {
        const int lx = it.x, ly = pageY + height - it.dots().height, w = it.dots().width, h = it.dots().height;
        drawLocal(it.dots(), lx, ly);
        // The item's box on the canvas, turned as drawLocal turns its dots.
        switch (m_dir) {
        // A quarter turn swaps width and height: a 12 by 24 cell at local (0, 0) with H = 200
        // covers x 0 to 23 and y 188 to 199.
        case 1:
            record(m_pagePlaced, it, ly, H - lx - w, h, w);
            break;
        case 2:
            record(m_pagePlaced, it, W - lx - w, H - ly - h, w, h);
            break;
        case 3:
            record(m_pagePlaced, it, W - ly - h, lx, h, w);
            break;
        default:
            record(m_pagePlaced, it, lx, ly, w, h);
        }
    }
    m_pageItems.clear();
    m_lastTag = 0;
    pageY = std::min(pageY + std::max(spacing, height), localHeight());
    pageX = 0;
}

void Layout::setPageY(int y) {
    pageY = std::clamp(y, 0, localHeight());
}

// A line still being composed is drawn first, or it would be missing from the print. The canvas
// keeps its ink.
void Layout::printPage() {
    if (!m_pageItems.empty())
        printPageLine(0);
    Dots rows(m_paperDots, m_areaY + m_canvas.height);
    blit(rows, m_canvas, m_areaX, m_areaY);
    // Read before appendRows moves m_rows, as it turns canvas positions into paper positions.
    const int top = m_rows;
    appendRows(rows);
    for (Placement p : m_pagePlaced) {
        p.x += m_areaX;
        p.y += top + m_areaY;
        if (m_placed.size() < kMaxPlacements)
            m_placed.push_back(p);
    }
    m_pagePlaced.clear();
}

void Layout::clearPage() {
    std::fill(m_canvas.data.begin(), m_canvas.data.end(), 0);
    m_pageItems.clear();
    m_pagePlaced.clear();
    m_lastTag = 0;
    pageX = 0;
    pageY = 0;
}

// Whatever is on the canvas is lost here, so a caller that wants it on paper calls printPage
// first, as formFeed does.
void Layout::leavePageMode() {
    clearPage();
    pageMode = false;
    m_cursor = 0;
}

} // namespace vp
