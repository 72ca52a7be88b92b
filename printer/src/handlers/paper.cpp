// Paper, position and cut: line feeds, spacing, tabs, the print area and the cutter.
#include "handlers.h"

#include <algorithm>

namespace vp::handlers {

void horizontalTab(Machine &m, const Frame &) {
    const TextStyle &st = m.state.style;
    Layout &l = m.layout;
    const CellSize c = cellSize(st.font);
    const int column = (c.width + st.rightSpacing) * st.sx;
    const int pos = l.pageMode ? l.pageX : l.cursor();
    for (int t : m.state.tabs)
        if (t * column > pos) {
            if (t * column <= (l.pageMode ? l.localWidth() : l.areaRight() - l.areaLeft()))
                l.setCursor(t * column);
            break;
        }
}

void lineFeed(Machine &m, const Frame &) {
    m.lineFeed();
}

// FF: in page mode the page is printed and standard mode returns; in standard mode a line
// under way is printed like LF.
void formFeed(Machine &m, const Frame &) {
    if (m.layout.pageMode) {
        m.layout.printPage();
        m.layout.leavePageMode();
    } else if (!m.layout.lineEmpty()) {
        m.lineFeed();
    }
}

void absolutePosition(Machine &m, const Frame &f) {
    m.layout.setCursor(u16(f.p + 2));
}

void relativePosition(Machine &m, const Frame &f) {
    const int rel = static_cast<std::int16_t>(u16(f.p + 2));
    m.layout.setCursor((m.layout.pageMode ? m.layout.pageX : m.layout.cursor()) + rel);
}

// ESC D n1 .. nk NUL: ascending positions; the list ends at the first that does not ascend.
void tabPositions(Machine &m, const Frame &f) {
    const std::size_t end = f.p[f.size - 1] == 0 ? f.size - 1 : f.size;
    std::vector<int> &tabs = m.state.tabs;
    tabs.clear();
    for (std::size_t k = 2; k < end; ++k) {
        if (!tabs.empty() && f.p[k] <= tabs.back())
            break;
        tabs.push_back(f.p[k]);
    }
}

void defaultSpacing(Machine &m, const Frame &) {
    m.layout.lineSpacing = 30;
}

void lineSpacing(Machine &m, const Frame &f) {
    m.layout.lineSpacing = f.p[2];
}

// ESC J n / ESC d n: an empty line in standard mode feeds paper only; otherwise the line
// prints and feeds n.
static void printAndFeed(Machine &m, int dots) {
    if (m.layout.lineEmpty() && !m.layout.pageMode)
        m.layout.feedDots(dots);
    else
        m.lineFeed(dots);
}

void feedDots(Machine &m, const Frame &f) {
    printAndFeed(m, f.p[2]);
}

void feedLines(Machine &m, const Frame &f) {
    printAndFeed(m, f.p[2] * m.layout.lineSpacing);
}

void reverseFeed(Machine &m, const Frame &f) {
    m.ignored(f.row.name, f.p[2]); // paper already printed stays as it is
}

void justify(Machine &m, const Frame &f) {
    const int v = digitParam(f.p[2], 2);
    if (v < 0)
        m.ignored(f.row.name, f.p[2]);
    else
        m.layout.align = v == 0 ? Align::Left : v == 1 ? Align::Centre : Align::Right;
}

void leftMargin(Machine &m, const Frame &f) {
    m.layout.leftMargin = std::min(u16(f.p + 2), m.config.paperDots - 1);
}

void areaWidth(Machine &m, const Frame &f) {
    m.layout.areaWidth = std::max(1, u16(f.p + 2));
}

void cutFull(Machine &m, const Frame &) {
    m.cut("full", 0);
}

void cutPartial(Machine &m, const Frame &) {
    m.cut("partial", 0);
}

// GS V m [n]: m 0/48 full, 1/49 partial; 65/66, 97/98 and 103/104 feed n dots first.
static bool cutWithFeed(int m) {
    return m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104;
}

Extent cutSize(const Command &, const Machine &, const std::uint8_t *p, std::size_t n, bool) {
    if (n < 3)
        return Extent::more(3);
    return Extent::whole(cutWithFeed(p[2]) ? 4 : 3);
}

void cutPaper(Machine &m, const Frame &f) {
    const int mode = f.p[2];
    if (mode == 0 || mode == 48 || mode == 1 || mode == 49)
        m.cut(mode == 0 || mode == 48 ? "full" : "partial", 0);
    else if (cutWithFeed(mode))
        m.cut(mode == 65 || mode == 97 || mode == 103 ? "full" : "partial", f.p[3]);
    else
        m.ignored(f.row.name, mode);
}

void reset(Machine &m, const Frame &) {
    if (!m.layout.lineEmpty())
        m.events.emit("unprinted", {{"reason", std::string("ESC @ cleared the line")}});
    m.layout.discardLine();
    m.reset();
}

} // namespace vp::handlers
