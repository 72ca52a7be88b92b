// Page mode: a canvas of the page area, printed by FF or ESC FF, with its own print direction
// and vertical position.
#include "handlers.h"

#include <algorithm>

namespace vp::handlers {

void enterPageMode(Machine &m, const Frame &) {
    if (!m.layout.pageMode) {
        if (!m.layout.lineEmpty())
            m.lineFeed();
        m.layout.enterPageMode();
    }
}

void leavePageMode(Machine &m, const Frame &) {
    if (m.layout.pageMode)
        m.layout.leavePageMode();
}

void printPage(Machine &m, const Frame &) {
    if (m.layout.pageMode)
        m.layout.printPage(); // and stays in page mode
}

void cancelPage(Machine &m, const Frame &) {
    if (m.layout.pageMode)
        m.layout.clearPage();
}

// ESC W xL xH yL yH dxL dxH dyL dyH: an area past the paper or the tallest page is clipped
// and recorded; an empty one, or one that starts outside, is ignored.
void pageArea(Machine &m, const Frame &f) {
    const std::uint8_t *a = f.p + 2;
    const int x = u16(a), y = u16(a + 2), w = u16(a + 4), h = u16(a + 6);
    const int paper = m.config.paperDots;
    constexpr int maxPageHeight = 3300;
    if (w == 0 || h == 0 || x >= paper || y >= maxPageHeight) {
        m.ignored(f.row.name, w == 0 ? w : h == 0 ? h : x >= paper ? x : y);
        return;
    }
    const int cw = std::min(w, paper - x), ch = std::min(h, maxPageHeight - y);
    if (cw != w || ch != h)
        m.events.emit("clipped", {{"command", std::string(f.row.name)},
                                  {"width", (long long)cw},
                                  {"height", (long long)ch},
                                  {"offset", (long long)m.cmdStart}});
    m.layout.setPageArea(x, y, cw, ch);
}

void pageDirection(Machine &m, const Frame &f) {
    const int v = digitParam(f.p[2], 3);
    if (v < 0)
        m.ignored(f.row.name, f.p[2]);
    else if (m.layout.pageMode)
        m.layout.setDirection(v);
}

void pageAbsoluteY(Machine &m, const Frame &f) {
    if (m.layout.pageMode)
        m.layout.setPageY(u16(f.p + 2));
}

void pageRelativeY(Machine &m, const Frame &f) {
    if (m.layout.pageMode)
        m.layout.setPageY(m.layout.pageY + static_cast<std::int16_t>(u16(f.p + 2)));
}

} // namespace vp::handlers
