/*
 * Keeps the printer's settings and turns what has been printed into pages, while reporting events
 * and sending answers. Lines and images are set on the layout's paper; cut() completes the open
 * line, feeds, and passes on to emitPage(), which numbers the page, reports it, hands it to the
 * page callback and clears the paper. Events about a command carry cmdStart as their offset, so
 * that must be current before a command is carried out.
 */
#include "machine.h"

#include <algorithm>

namespace vp {

Machine::Machine(const PrinterConfig &c, GlyphCache &g, EventSink &e, PrinterOutputs o)
    : config(c), glyphs(g), events(e), out(std::move(o)), layout(c.paperDots, c.maxPageRows) {
    reset();
}

// Restores text, layout, tab, bar code and symbol defaults. The simulated status and the page
// count are left alone, so an open cover stays open across a reset.
void Machine::reset() {
    const int paper = config.paperDots;
    PrinterState &s = state;
    s.style = TextStyle{};
    layout.leftMargin = 0;
    layout.areaWidth = paper;
    layout.lineSpacing = 30;
    layout.align = Align::Left;
    layout.upsideDown = false;
    if (layout.pageMode)
        layout.leavePageMode();
    layout.setDirection(0);
    layout.setPageArea(0, 0, paper, 1662);
    s.codePage = 0;
    // The lookup result is dereferenced directly, so code page 0 has to be found for the
    // configuration in use.
    s.chars = charTable(*findCodePage(0, config.codePages));
    s.intl = 0;
    s.kanji = false;
    s.tabs.clear();
    // Gives 31 stops: 8, 16 and so on up to 248.
    for (int i = 8; i < 256; i += 8)
        s.tabs.push_back(i);
    s.barHeight = 162;
    s.barWidth = 3;
    s.hriPosition = 0;
    s.hriFont = CellFont::A;
    s.qr = QrSettings{};
    s.pdf = Pdf417Settings{};
}

// Events ----------------------------------------------------------------------------------

void Machine::ignored(const char *command, int value) {
    events.emit("ignored_parameter",
                {{"command", std::string(command)}, {"value", (long long)value}, {"offset", (long long)cmdStart}});
}

void Machine::refused(const char *command, const std::string &why) {
    events.emit("refused", {{"command", std::string(command)}, {"reason", why}, {"offset", (long long)cmdStart}});
}

void Machine::unknown(const std::uint8_t *p, std::size_t len) {
    events.emit("unknown_command", {{"offset", (long long)cmdStart}, {"bytes", hexBytes(p, len)}});
}

// Replies ---------------------------------------------------------------------------------

void Machine::reply(const std::vector<std::uint8_t> &bytes) {
    events.emit("reply", {{"bytes", hexBytes(bytes.data(), bytes.size())}, {"offset", (long long)cmdStart}});
    if (out.reply)
        out.reply(bytes.data(), bytes.size());
}

// With a closed drawer and nothing wrong the bytes are 14 00 00 0f in hex. Opening the cover gives
// 3c 40 00 0f; paper end alone gives 1c 40 0f 0f, since it also sets the near-end bits.
std::vector<std::uint8_t> Machine::statusBackBytes() const {
    const PrinterStatus &s = state.status;
    const bool stopped = s.offline || s.coverOpen || s.paperEnd;
    return {std::uint8_t(0x10 | (s.drawerOpen ? 0 : 0x04) | (stopped ? 0x08 : 0) | (s.coverOpen ? 0x20 : 0)),
            std::uint8_t(s.coverOpen || s.paperEnd ? 0x40 : 0),
            std::uint8_t((s.paperNearEnd || s.paperEnd ? 0x03 : 0) | (s.paperEnd ? 0x0c : 0)), 0x0f};
}

// Paper -----------------------------------------------------------------------------------

void Machine::printImage(Dots image, int tag) {
    if (image.empty())
        return;
    // Copied beforehand because the next call moves the image, and the order in which arguments
    // are evaluated is not fixed.
    const int w = image.width;
    layout.place(std::move(image), w, tag);
    layout.printLine(0);
}

void Machine::cut(const std::string &how, int feedDots) {
    // The open line goes out first, so the feed and the cut come below it.
    if (!layout.lineEmpty())
        lineFeed();
    layout.feedDots(feedDots);
    emitPage(how);
}

void Machine::emitPage(const std::string &how, bool keepFeed) {
    const int rows = layout.pageRows();
    if (rows == 0) {
        if (how != "end")
            events.emit("cut", {{"mode", how}, {"blank", true}, {"offset", (long long)cmdStart}});
        return;
    }
    const Dots &paper = layout.paper();
    // The data holds one element per dot, row by row: 100 rows of a 576-dot paper end at element
    // 57600.
    const auto used = paper.data.begin() + std::ptrdiff_t(rows) * paper.width;
    // A job that ends on blank paper makes no page and uses no number. With keepFeed the fed rows
    // stay for what is printed next. An explicit cut of blank but fed paper does count as a page.
    if (how == "end" && std::find(paper.data.begin(), used, 1) == used) {
        if (keepFeed)
            return;
        events.emit("end", {{"fed_rows", (long long)rows}, {"ink", false}});
        layout.clearPaper();
        return;
    }
    ++m_pages;
    // Set before out.page runs, so the callback can already read the text of this page.
    pageText = record.finishPage(m_pages, layout.takePlacements(), events);
    events.emit(how == "end" ? "end" : "cut", {{"mode", how},
                                               {"page", (long long)m_pages},
                                               {"width", (long long)paper.width},
                                               {"height", (long long)rows},
                                               {"offset", (long long)cmdStart}});
    if (out.page) {
        // The callback sees exactly the rows fed: a view of the buffer's first rows.
        m_pageView.width = paper.width;
        m_pageView.height = rows;
        m_pageView.data.assign(paper.data.begin(), used);
        out.page(m_pageView, how);
    }
    // Comes last, because `paper` and `used` still refer to the layout's buffer up to here.
    layout.clearPaper();
}

} // namespace vp
