#include "layout.h"

#include <algorithm>

namespace vp {

Layout::Layout(int paperDots, int maxPageRows)
    : areaWidth(paperDots), m_paperDots(paperDots), m_maxRows(maxPageRows), m_paper(paperDots, 0) {}

int Layout::areaLeft() const { return std::min(leftMargin, m_paperDots - 1); }
int Layout::areaRight() const { return std::min(m_paperDots, areaLeft() + std::max(areaWidth, 1)); }

void Layout::place(Dots item, int advance) {
    if (pageMode) {
        placeOnPage(std::move(item), advance);
        return;
    }
    const int start = areaLeft() + m_cursor;
    if (!m_items.empty() && start + item.width > areaRight())
        printLine();
    const int x = areaLeft() + m_cursor;
    m_items.push_back({x, std::move(item)});
    m_cursor += advance;
}

void Layout::setCursor(int x) {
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
    if (m_items.empty()) {
        feedDots(spacing);
        m_cursor = 0;
        return;
    }
    int height = 0, right = areaLeft();
    for (const auto &it : m_items) {
        height = std::max(height, it.dots.height);
        right = std::max(right, it.x + it.dots.width);
    }
    int shift = 0;
    const int free = areaRight() - right;
    if (free > 0 && align == Align::Centre)
        shift = free / 2;
    else if (free > 0 && align == Align::Right)
        shift = free;
    Dots line(m_paperDots, height);
    for (const auto &it : m_items)
        blit(line, it.dots, it.x + shift, height - it.dots.height);
    if (upsideDown)
        line = turned180(line);
    appendRows(line);
    if (spacing > height)
        feedDots(spacing - height);
    m_items.clear();
    m_cursor = 0;
}

void Layout::feedDots(int dots) {
    if (dots <= 0)
        return;
    appendRows(Dots(m_paperDots, std::min(dots, m_maxRows)));
}

void Layout::appendRows(const Dots &rows) {
    const int add = std::min(rows.height, std::max(0, m_maxRows - m_rows));
    if (add <= 0)
        return;
    if (m_rows + add > m_paper.height) {
        const int grow = std::max(m_rows + add, std::min(m_maxRows, std::max(256, m_paper.height * 2)));
        m_paper.data.resize(std::size_t(grow) * std::size_t(m_paperDots), 0);
        m_paper.height = grow;
    }
    std::copy_n(rows.data.begin(), std::size_t(add) * std::size_t(m_paperDots), m_paper.row(m_rows));
    m_rows += add;
}

Dots Layout::takePage() {
    Dots page;
    if (m_rows > 0) {
        page.width = m_paperDots;
        page.height = m_rows;
        page.data.assign(m_paper.data.begin(), m_paper.data.begin() + std::ptrdiff_t(m_rows) * m_paperDots);
    }
    m_rows = 0;
    std::fill(m_paper.data.begin(), m_paper.data.end(), 0);
    return page;
}

// Page mode -------------------------------------------------------------------------------

void Layout::enterPageMode() {
    pageMode = true;
    m_pageItems.clear();
    pageX = 0;
    pageY = 0;
    if (m_canvas.empty())
        setPageArea(0, 0, m_paperDots, 1662);
}

void Layout::setPageArea(int x, int y, int w, int h) {
    m_areaX = x;
    m_areaY = y;
    m_canvas = Dots(w, h);
    pageX = 0;
    pageY = 0;
}

void Layout::setDirection(int d) {
    m_dir = d & 3;
    pageX = 0;
    pageY = 0;
}

int Layout::localWidth() const { return (m_dir & 1) ? m_canvas.height : m_canvas.width; }
int Layout::localHeight() const { return (m_dir & 1) ? m_canvas.width : m_canvas.height; }

void Layout::placeOnPage(Dots item, int advance) {
    if (!m_pageItems.empty() && pageX + item.width > localWidth())
        printPageLine();
    m_pageItems.push_back({pageX, std::move(item)});
    pageX += advance;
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
        height = std::max(height, it.dots.height);
    for (const auto &it : m_pageItems)
        drawLocal(it.dots, it.x, pageY + height - it.dots.height);
    m_pageItems.clear();
    pageY = std::min(pageY + std::max(spacing, height), localHeight());
    pageX = 0;
}

void Layout::setPageY(int y) { pageY = std::clamp(y, 0, localHeight()); }

void Layout::printPage() {
    if (!m_pageItems.empty())
        printPageLine(0);
    Dots rows(m_paperDots, m_areaY + m_canvas.height);
    blit(rows, m_canvas, m_areaX, m_areaY);
    appendRows(rows);
}

void Layout::clearPage() {
    std::fill(m_canvas.data.begin(), m_canvas.data.end(), 0);
    m_pageItems.clear();
    pageX = 0;
    pageY = 0;
}

void Layout::leavePageMode() {
    clearPage();
    pageMode = false;
    m_cursor = 0;
}

} // namespace vp
