#include "interpreter.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vp {

namespace {

constexpr std::uint8_t ESC = 0x1b, GS = 0x1d, FS = 0x1c, DLE = 0x10;
constexpr int maxNvWidthBytes = 1023;   // FS q: X
constexpr int maxNvHeightBytes = 288;   // FS q: Y
constexpr int maxRasterRows = 8192;     // GS v 0, GS ( L: rows of one image
constexpr std::size_t max2dData = 7089; // the most a QR code holds; PDF417 holds less
constexpr std::size_t maxGraphicsCommand = 4u << 20;
constexpr int maxBarcodeData = 255;

int u16(const std::uint8_t *p) {
    return p[0] | (p[1] << 8);
}

// n or its character form ('0' + n) when it lies in 0..top; -1 otherwise.
int digitParam(int n, int top) {
    if (n >= 0 && n <= top)
        return n;
    if (n >= '0' && n <= '0' + top)
        return n - '0';
    return -1;
}

} // namespace

Dots nvImageDots(const NvImage &image) {
    const int w = image.widthBytes * 8, h = image.heightBytes * 8;
    Dots d(w, h);
    const std::uint8_t *src = image.data.data();
    for (int x = 0; x < w; ++x)
        for (int yb = 0; yb < image.heightBytes; ++yb) {
            const std::uint8_t v = *src++;
            if (!v)
                continue;
            for (int bit = 0; bit < 8; ++bit)
                if (v & (0x80 >> bit))
                    d.at(x, yb * 8 + bit) = 1;
        }
    return d;
}

struct Interpreter::NvDefinition {
    std::uint64_t start = 0; // offset of the FS q
    int count = 0;
    int index = 0;               // images whose header was read
    std::uint64_t remaining = 0; // data bytes of the current image still to come
    std::size_t total = 0;
    bool refused = false;
    std::string reason;
    std::vector<NvImage> images;
};

Interpreter::Interpreter(const PrinterConfig &config, GlyphCache &glyphs, EventSink &events,
                         PrinterOutputs outputs)
    : m_config(config), m_glyphs(glyphs), m_events(events), m_out(std::move(outputs)),
      m_layout(config.paperDots, config.maxPageRows) {
    reset();
}

Interpreter::~Interpreter() = default;

void Interpreter::reset() {
    const int paper = m_config.paperDots;
    const bool pageMode = m_layout.pageMode;
    m_style = Style{};
    m_layout.leftMargin = 0;
    m_layout.areaWidth = paper;
    m_layout.lineSpacing = 30;
    m_layout.align = Align::Left;
    m_layout.upsideDown = false;
    if (pageMode)
        m_layout.leavePageMode();
    m_layout.setDirection(0);
    m_layout.setPageArea(0, 0, paper, 1662);
    m_codePage = 0;
    m_chars = charTable(*findCodePage(0, m_config.codePages));
    m_intl = 0;
    m_kanji = false;
    m_tabs.clear();
    for (int i = 8; i < 256; i += 8)
        m_tabs.push_back(i);
    m_barHeight = 162;
    m_barWidth = 3;
    m_hriPosition = 0;
    m_hriFont = CellFont::A;
    m_qr = QrSettings{};
    m_pdf = Pdf417Settings{};
}

// Feeding ---------------------------------------------------------------------------------

void Interpreter::feed(const std::uint8_t *data, std::size_t size) {
    if (!size)
        return;
    if (m_buf.empty()) {
        const std::size_t used = process(data, size, false);
        m_buf.assign(data + used, data + size);
        return;
    }
    m_buf.insert(m_buf.end(), data, data + size);
    const std::size_t used = process(m_buf.data(), m_buf.size(), false);
    m_buf.erase(m_buf.begin(), m_buf.begin() + std::ptrdiff_t(used));
}

std::size_t Interpreter::process(const std::uint8_t *p, std::size_t n, bool) {
    std::size_t i = 0;
    while (i < n) {
        std::size_t k;
        if (m_skip) {
            k = std::size_t(std::min<std::uint64_t>(m_skip, n - i));
            m_skip -= k;
        } else {
            m_cmdStart = m_offset;
            if (m_fsq)
                k = fsqStep(p + i, n - i);
            else if (m_display)
                k = displayBytes(p + i, n - i);
            else
                k = command(p + i, n - i);
        }
        if (k == 0)
            break;
        i += k;
        m_offset += k;
        if (m_layout.pageFull())
            emitPage("limit");
    }
    return i;
}

void Interpreter::finish(bool keepFeed) {
    if (!m_buf.empty()) {
        m_events.emit("cut_off", {{"offset", (long long)m_offset},
                                  {"bytes", hexBytes(m_buf.data(), std::min<std::size_t>(m_buf.size(), 16))},
                                  {"size", (long long)m_buf.size()}});
        m_offset += m_buf.size();
        m_buf.clear();
    }
    if (m_skip) {
        m_events.emit("cut_off", {{"offset", (long long)m_offset}, {"missing", (long long)m_skip}});
        m_skip = 0;
    }
    if (m_fsq) {
        m_events.emit("nv_define_refused", {{"offset", (long long)m_offset},
                                            {"reason", std::string("the definition ends before its data")}});
        m_fsq.reset();
    }
    if (!m_displayBytes.empty()) {
        m_events.emit("customer_display",
                      {{"bytes", hexBytes(m_displayBytes.data(), m_displayBytes.size())}});
        m_displayBytes.clear();
    }
    if (!m_layout.lineEmpty())
        m_events.emit("unprinted",
                      {{"reason", std::string("a line without a line feed at the end of the input")}});
    emitPage("end", keepFeed);
}

// Events ----------------------------------------------------------------------------------

void Interpreter::ignored(const char *command, int value) {
    m_events.emit(
        "ignored_parameter",
        {{"command", std::string(command)}, {"value", (long long)value}, {"offset", (long long)m_cmdStart}});
}

void Interpreter::refused(const char *command, const std::string &why) {
    m_events.emit("refused",
                  {{"command", std::string(command)}, {"reason", why}, {"offset", (long long)m_cmdStart}});
}

void Interpreter::unknown(const std::uint8_t *p, std::size_t len) {
    m_events.emit("unknown_command", {{"offset", (long long)m_cmdStart}, {"bytes", hexBytes(p, len)}});
}

void Interpreter::skipData(std::uint64_t count) {
    m_skip = count;
}

// Paper -----------------------------------------------------------------------------------

void Interpreter::lineFeed(int feed) {
    m_layout.printLine(feed);
}

void Interpreter::emitPage(const std::string &how, bool keepFeed) {
    const int rows = m_layout.pageRows();
    if (rows == 0) {
        if (how != "end")
            m_events.emit("cut", {{"mode", how}, {"blank", true}, {"offset", (long long)m_cmdStart}});
        return;
    }
    const Dots &paper = m_layout.paper();
    const auto used = paper.data.begin() + std::ptrdiff_t(rows) * paper.width;
    if (how == "end" && std::find(paper.data.begin(), used, 1) == used) {
        if (keepFeed)
            return;
        m_events.emit("end", {{"fed_rows", (long long)rows}, {"ink", false}});
        m_layout.clearPaper();
        return;
    }
    ++m_pages;
    m_pageText = m_record.finishPage(m_pages, m_layout.takePlacements(), m_events);
    m_events.emit(how == "end" ? "end" : "cut", {{"mode", how},
                                                 {"page", (long long)m_pages},
                                                 {"width", (long long)paper.width},
                                                 {"height", (long long)rows},
                                                 {"offset", (long long)m_cmdStart}});
    if (m_out.page) {
        // The callback sees exactly the rows fed: a view of the buffer's first rows.
        m_pageView.width = paper.width;
        m_pageView.height = rows;
        m_pageView.data.assign(paper.data.begin(), used);
        m_out.page(m_pageView, how);
    }
    m_layout.clearPaper();
}

void Interpreter::cut(const std::string &how, int feedDots) {
    if (!m_layout.lineEmpty())
        lineFeed();
    m_layout.feedDots(feedDots);
    emitPage(how);
}

void Interpreter::printImage(Dots image, int tag) {
    if (image.empty())
        return;
    const int w = image.width;
    m_layout.place(std::move(image), w, tag);
    m_layout.printLine(0);
}

// Characters ------------------------------------------------------------------------------

void Interpreter::text(std::uint8_t b) {
    char32_t cp = m_chars.cp[b];
    if (b < 0x80)
        if (char32_t r = internationalCharacter(m_intl, b))
            cp = r;
    const Dots &g = m_glyphs.cell(m_style.font, cp);
    const Style &st = m_style;
    const int tag = m_record.textTag(
        {st.font, st.sx, st.sy, st.bold, st.underline, st.reverse, m_layout.upsideDown, st.rotate90},
        m_layout.lastTag());
    if (!st.bold && !st.underline && !st.reverse && !st.rotate90 && st.sx == 1 && st.sy == 1 &&
        !st.rightSpacing) {
        m_layout.placeShared(g, g.width, tag, cp); // the common case: the cached cell as it is
        return;
    }
    const CellSize c = cellSize(st.font);
    Dots cell(c.width + st.rightSpacing, c.height);
    blit(cell, g, 0, 0);
    if (st.bold)
        blit(cell, g, 1, 0); // emphasis: each dot struck again one dot to the right
    if (st.rotate90)
        cell = turned90(cell);
    if (st.underline && !st.rotate90)
        for (int y = cell.height - st.underline; y < cell.height; ++y)
            std::fill_n(cell.row(y), cell.width, 1);
    if (st.reverse)
        invert(cell);
    cell = scaled(cell, st.sx, st.sy);
    const int advance = cell.width;
    m_layout.place(std::move(cell), advance, tag, cp);
}

void Interpreter::printMode(int n) {
    m_style.font = (n & 1) ? CellFont::B : CellFont::A;
    m_style.bold = n & 8;
    m_style.sy = (n & 16) ? 2 : 1;
    m_style.sx = (n & 32) ? 2 : 1;
    m_style.underline = (n & 128) ? 1 : 0;
}

void Interpreter::setSize(int n) {
    const int w = (n >> 4) + 1, h = (n & 15) + 1;
    if (w > 8 || h > 8) {
        ignored("GS !", n);
        return;
    }
    m_style.sx = w;
    m_style.sy = h;
}

void Interpreter::setCodePage(int n) {
    const CodePage *page = findCodePage(n, m_config.codePages);
    if (!page) {
        ignored("ESC t", n);
        return;
    }
    m_codePage = n;
    m_chars = charTable(*page);
    if (m_chars.placeholder || m_chars.unmapped)
        m_events.emit("code_page",
                      {{"number", (long long)n},
                       {"name", page->name},
                       {"decoded_by", std::string(page->builtIn         ? "built-in table"
                                                  : m_chars.placeholder ? "none: placeholder glyphs"
                                                                        : "iconv " + page->iconvName)},
                       {"placeholder_bytes", (long long)m_chars.unmapped}});
}

// Top level -------------------------------------------------------------------------------

std::size_t Interpreter::command(const std::uint8_t *p, std::size_t n) {
    const std::uint8_t b = p[0];
    switch (b) {
    case 0x0a:
        lineFeed();
        return 1;
    case 0x0d:
        return 1; // CR: no automatic line feed
    case 0x09: {
        const CellSize c = cellSize(m_style.font);
        const int column = (c.width + m_style.rightSpacing) * m_style.sx;
        const int pos = m_layout.pageMode ? m_layout.pageX : m_layout.cursor();
        for (int t : m_tabs)
            if (t * column > pos) {
                if (t * column <=
                    (m_layout.pageMode ? m_layout.localWidth() : m_layout.areaRight() - m_layout.areaLeft()))
                    m_layout.setCursor(t * column);
                break;
            }
        return 1;
    }
    case 0x0c:
        if (m_layout.pageMode) {
            m_layout.printPage();
            m_layout.leavePageMode();
        } else if (!m_layout.lineEmpty()) {
            lineFeed();
        }
        return 1;
    case 0x18:
        if (m_layout.pageMode)
            m_layout.clearPage();
        return 1;
    case DLE:
        return dleCommand(p, n);
    case ESC:
        return escCommand(p, n);
    case GS:
        return gsCommand(p, n);
    case FS:
        return fsCommand(p, n);
    default:
        break;
    }
    if (b < 0x20) {
        if (b != 0)
            unknown(p, 1);
        return 1;
    }
    std::size_t i = 0;
    while (i < n && p[i] >= 0x20) {
        text(p[i]);
        ++i;
    }
    return i;
}

#define NEED(k)                                                                                              \
    do {                                                                                                     \
        if (n < std::size_t(k))                                                                              \
            return 0;                                                                                        \
    } while (0)

std::size_t Interpreter::dleCommand(const std::uint8_t *p, std::size_t n) {
    NEED(2);
    switch (p[1]) {
    case 0x04: { // DLE EOT n: real-time status
        NEED(3);
        const int k = p[2];
        if (k >= 1 && k <= 4)
            reply({realTimeStatus(k)});
        else
            ignored("DLE EOT", k);
        return 3;
    }
    case 0x05: // DLE ENQ n
        NEED(3);
        return 3;
    case 0x14: { // DLE DC4 fn ...
        NEED(3);
        const int fn = p[2];
        if (fn == 1) {
            NEED(5);
            const int m = p[3], t = p[4];
            if ((m != 0 && m != 1) || t < 1 || t > 8)
                ignored("DLE DC4 1", m != 0 && m != 1 ? m : t);
            else
                drawerPulse(m == 0 ? 2 : 5, t * 100, t * 100);
            return 5;
        }
        if (fn == 2) {
            NEED(5);
            return 5;
        }
        if (fn == 7) {
            NEED(4);
            return 4;
        }
        if (fn == 8) {
            NEED(10);
            return 10;
        }
        unknown(p, 3);
        return 3;
    }
    default:
        unknown(p, 1);
        return 1;
    }
}

void Interpreter::drawerPulse(int pin, int onMs, int offMs) {
    m_events.emit("drawer_kick", {{"pin", (long long)pin},
                                  {"on_ms", (long long)onMs},
                                  {"off_ms", (long long)offMs},
                                  {"offset", (long long)m_cmdStart}});
}

std::size_t Interpreter::displayBytes(const std::uint8_t *p, std::size_t n) {
    if (p[0] == ESC) {
        NEED(2);
        if (p[1] == '=') {
            NEED(3);
            m_display = !(p[2] & 1);
            if (!m_display && !m_displayBytes.empty()) {
                m_events.emit("customer_display",
                              {{"bytes", hexBytes(m_displayBytes.data(), m_displayBytes.size())}});
                m_displayBytes.clear();
            }
            return 3;
        }
    }
    // The display's own bytes are kept as they came; a long stream is recorded in pieces.
    m_displayBytes.push_back(p[0]);
    if (m_displayBytes.size() >= 4096) {
        m_events.emit("customer_display",
                      {{"bytes", hexBytes(m_displayBytes.data(), m_displayBytes.size())}});
        m_displayBytes.clear();
    }
    return 1;
}

// ESC -------------------------------------------------------------------------------------

std::size_t Interpreter::escCommand(const std::uint8_t *p, std::size_t n) {
    NEED(2);
    const std::uint8_t c = p[1];
    switch (c) {
    case 0x0c: // ESC FF: print the page, stay in page mode
        if (m_layout.pageMode)
            m_layout.printPage();
        return 2;
    case ' ':
        NEED(3);
        m_style.rightSpacing = p[2];
        return 3;
    case '!':
        NEED(3);
        printMode(p[2]);
        return 3;
    case '$':
        NEED(4);
        m_layout.setCursor(u16(p + 2));
        return 4;
    case '%':
    case '?':
        NEED(3);
        return 3;
    case '&': {
        NEED(5);
        const int y = p[2], c1 = p[3], c2 = p[4];
        if (y < 1 || y > 3 || c1 < 32 || c2 > 126 || c1 > c2) {
            ignored("ESC &", y);
            return 5;
        }
        std::size_t i = 5;
        for (int ch = c1; ch <= c2; ++ch) {
            NEED(i + 1);
            const std::size_t x = p[i];
            i += 1 + x * std::size_t(y);
        }
        NEED(i);
        return i;
    }
    case '*': {
        NEED(5);
        const int m = p[2], cols = u16(p + 3);
        if (m != 0 && m != 1 && m != 32 && m != 33) {
            ignored("ESC *", m);
            return 5;
        }
        const std::size_t bytes = std::size_t(cols) * (m >= 32 ? 3 : 1);
        if (cols > m_config.paperDots) {
            refused("ESC *", "wider than the paper");
            skipData(bytes);
            return 5;
        }
        NEED(5 + bytes);
        bitImage(m, cols, p + 5);
        return 5 + bytes;
    }
    case '-': {
        NEED(3);
        const int v = digitParam(p[2], 2);
        if (v < 0)
            ignored("ESC -", p[2]);
        else
            m_style.underline = v;
        return 3;
    }
    case '2':
        m_layout.lineSpacing = 30;
        return 2;
    case '3':
        NEED(3);
        m_layout.lineSpacing = p[2];
        return 3;
    case '=':
        NEED(3);
        m_display = !(p[2] & 1);
        return 3;
    case '@':
        if (!m_layout.lineEmpty())
            m_events.emit("unprinted", {{"reason", std::string("ESC @ cleared the line")}});
        m_layout.discardLine();
        reset();
        return 2;
    case 'D': {
        std::size_t i = 2;
        while (i < n && p[i] != 0 && i < 2 + 32)
            ++i;
        if (i == n)
            return 0;
        m_tabs.clear();
        for (std::size_t k = 2; k < i; ++k) {
            if (!m_tabs.empty() && p[k] <= m_tabs.back())
                break;
            m_tabs.push_back(p[k]);
        }
        return p[i] == 0 ? i + 1 : i;
    }
    case 'E':
    case 'G':
        NEED(3);
        m_style.bold = p[2] & 1;
        return 3;
    case 'J':
        NEED(3);
        if (m_layout.lineEmpty() && !m_layout.pageMode)
            m_layout.feedDots(p[2]);
        else
            lineFeed(p[2]);
        return 3;
    case 'L':
        if (!m_layout.pageMode) {
            if (!m_layout.lineEmpty())
                lineFeed();
            m_layout.enterPageMode();
        }
        return 2;
    case 'M': {
        NEED(3);
        const int v = digitParam(p[2], 1);
        if (v < 0)
            ignored("ESC M", p[2]);
        else
            m_style.font = v ? CellFont::B : CellFont::A;
        return 3;
    }
    case 'R':
        NEED(3);
        if (validInternationalSet(p[2]))
            m_intl = p[2];
        else
            ignored("ESC R", p[2]);
        return 3;
    case 'S':
        if (m_layout.pageMode)
            m_layout.leavePageMode();
        return 2;
    case 'T': {
        NEED(3);
        const int v = digitParam(p[2], 3);
        if (v < 0)
            ignored("ESC T", p[2]);
        else if (m_layout.pageMode)
            m_layout.setDirection(v);
        return 3;
    }
    case 'V': {
        NEED(3);
        const int v = digitParam(p[2], 2);
        if (v < 0)
            ignored("ESC V", p[2]);
        else
            m_style.rotate90 = v != 0;
        return 3;
    }
    case 'W':
        NEED(10);
        pageArea(p + 2);
        return 10;
    case '\\': {
        NEED(4);
        const int rel = static_cast<std::int16_t>(u16(p + 2));
        m_layout.setCursor((m_layout.pageMode ? m_layout.pageX : m_layout.cursor()) + rel);
        return 4;
    }
    case 'a': {
        NEED(3);
        const int v = digitParam(p[2], 2);
        if (v < 0)
            ignored("ESC a", p[2]);
        else
            m_layout.align = v == 0 ? Align::Left : v == 1 ? Align::Centre : Align::Right;
        return 3;
    }
    case 'c':
        NEED(4);
        return 4;
    case 'd':
        NEED(3);
        if (m_layout.lineEmpty() && !m_layout.pageMode)
            m_layout.feedDots(p[2] * m_layout.lineSpacing);
        else
            lineFeed(p[2] * m_layout.lineSpacing);
        return 3;
    case 'e':
        NEED(3);
        ignored("ESC e", p[2]); // reverse feed: paper already printed stays as it is
        return 3;
    case 'i':
        cut("full", 0);
        return 2;
    case 'm':
        cut("partial", 0);
        return 2;
    case 'p': {
        NEED(5);
        const int m = digitParam(p[2], 1);
        if (m < 0)
            ignored("ESC p", p[2]);
        else
            drawerPulse(m == 0 ? 2 : 5, p[3] * 2, p[4] * 2);
        return 5;
    }
    case 'r':
        NEED(3);
        return 3;
    case 'u': // drawer connector status
        NEED(3);
        reply({std::uint8_t(m_status.drawerOpen ? 0 : 1)});
        return 3;
    case 't':
        NEED(3);
        setCodePage(p[2]);
        return 3;
    case 'v': // paper sensor status
        reply({std::uint8_t((m_status.paperNearEnd ? 0x03 : 0) | (m_status.paperEnd ? 0x0c : 0))});
        return 2;
    case '{':
        NEED(3);
        m_layout.upsideDown = p[2] & 1;
        return 3;
    default:
        unknown(p, 2);
        return 2;
    }
}

void Interpreter::pageArea(const std::uint8_t *a) {
    const int x = u16(a), y = u16(a + 2), w = u16(a + 4), h = u16(a + 6);
    constexpr int maxPageHeight = 3300;
    if (w == 0 || h == 0 || x >= m_config.paperDots || y >= maxPageHeight) {
        ignored("ESC W", w == 0 ? w : h == 0 ? h : x >= m_config.paperDots ? x : y);
        return;
    }
    const int cw = std::min(w, m_config.paperDots - x), ch = std::min(h, maxPageHeight - y);
    if (cw != w || ch != h)
        m_events.emit("clipped", {{"command", std::string("ESC W")},
                                  {"width", (long long)cw},
                                  {"height", (long long)ch},
                                  {"offset", (long long)m_cmdStart}});
    m_layout.setPageArea(x, y, cw, ch);
}

void Interpreter::bitImage(int mode, int cols, const std::uint8_t *d) {
    const bool tall = mode >= 32;
    const int rows = tall ? 24 : 8;
    // 8-dot images are printed at a third of the vertical density, single density at half the
    // horizontal one.
    const int sy = tall ? 1 : 3, sx = (mode == 0 || mode == 32) ? 2 : 1;
    Dots img(cols, rows);
    for (int x = 0; x < cols; ++x)
        for (int k = 0; k < rows / 8; ++k) {
            const std::uint8_t v = d[x * (rows / 8) + k];
            for (int bit = 0; bit < 8; ++bit)
                if (v & (0x80 >> bit))
                    img.at(x, k * 8 + bit) = 1;
        }
    Dots out = scaled(img, sx, sy);
    const int w = out.width;
    m_layout.place(std::move(out), w); // part of the line, printed with it
}

// GS --------------------------------------------------------------------------------------

std::size_t Interpreter::gsCommand(const std::uint8_t *p, std::size_t n) {
    NEED(2);
    const std::uint8_t c = p[1];
    switch (c) {
    case '!':
        NEED(3);
        setSize(p[2]);
        return 3;
    case '$':
        NEED(4);
        if (m_layout.pageMode)
            m_layout.setPageY(u16(p + 2));
        return 4;
    case '\\':
        NEED(4);
        if (m_layout.pageMode)
            m_layout.setPageY(m_layout.pageY + static_cast<std::int16_t>(u16(p + 2)));
        return 4;
    case '(':
        return gsParenCommand(p, n);
    case '8': {
        NEED(3);
        if (p[2] != 'L') {
            unknown(p, 3);
            return 3;
        }
        NEED(7);
        const std::uint64_t len = std::uint64_t(p[3]) | (std::uint64_t(p[4]) << 8) |
                                  (std::uint64_t(p[5]) << 16) | (std::uint64_t(p[6]) << 24);
        if (len > maxGraphicsCommand || len < 2) {
            refused("GS 8 L", "length " + std::to_string(len) + " beyond the graphics buffer");
            skipData(len);
            return 7;
        }
        NEED(7 + len);
        graphicsFunction(p[8], p + 9, std::size_t(len) - 2);
        return 7 + std::size_t(len);
    }
    case '*': {
        NEED(4);
        const std::uint64_t len = std::uint64_t(p[2]) * p[3] * 8;
        refused("GS *", "downloaded bit images are not kept");
        skipData(len);
        return 4;
    }
    case '/':
    case 'T':
    case 'b':
        NEED(3);
        return 3;
    case 'a':
        NEED(3);
        m_asb = p[2];
        if (m_asb)
            reply({});
        return 3;
    case 'I':
        NEED(3);
        identify(p[2]);
        return 3;
    case 'r': {
        NEED(3);
        const int k = digitParam(p[2], 2);
        if (k == 1)
            reply({std::uint8_t((m_status.paperNearEnd || m_status.paperEnd ? 0x03 : 0) | (m_status.paperEnd ? 0x0c : 0))});
        else if (k == 2)
            reply({std::uint8_t(m_status.drawerOpen ? 0 : 1)});
        else
            ignored("GS r", p[2]);
        return 3;
    }
    case ':':
        return 2;
    case 'B':
        NEED(3);
        m_style.reverse = p[2] & 1;
        return 3;
    case 'H': {
        NEED(3);
        const int v = digitParam(p[2], 3);
        if (v < 0)
            ignored("GS H", p[2]);
        else
            m_hriPosition = v;
        return 3;
    }
    case 'L':
        NEED(4);
        m_layout.leftMargin = std::min(u16(p + 2), m_config.paperDots - 1);
        return 4;
    case 'W':
        NEED(4);
        m_layout.areaWidth = std::max(1, u16(p + 2));
        return 4;
    case 'P':
        NEED(4);
        return 4;
    case '^':
        NEED(5);
        return 5;
    case 'V': {
        NEED(3);
        const int m = p[2];
        if (m == 0 || m == 48 || m == 1 || m == 49) {
            cut(m == 0 || m == 48 ? "full" : "partial", 0);
            return 3;
        }
        if (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) {
            NEED(4);
            cut(m == 65 || m == 97 || m == 103 ? "full" : "partial", p[3]);
            return 4;
        }
        ignored("GS V", m);
        return 3;
    }
    case 'f': {
        NEED(3);
        const int v = digitParam(p[2], 1);
        if (v < 0)
            ignored("GS f", p[2]);
        else
            m_hriFont = v ? CellFont::B : CellFont::A;
        return 3;
    }
    case 'g': {
        NEED(3);
        if (p[2] == '0' || p[2] == '2') {
            NEED(6);
            return 6;
        }
        if (p[2] == '4' || p[2] == '8')
            return parameterCommand(p, n);
        unknown(p, 3);
        return 3;
    }
    case 'h':
        NEED(3);
        if (p[2] == 0)
            ignored("GS h", 0);
        else
            m_barHeight = p[2];
        return 3;
    case 'w':
        NEED(3);
        if (p[2] < 1 || p[2] > 6)
            ignored("GS w", p[2]);
        else
            m_barWidth = p[2];
        return 3;
    case 'k': {
        NEED(3);
        const int m = p[2];
        if (m <= 6) {
            std::size_t i = 3;
            while (i < n && p[i] != 0 && i < 3 + maxBarcodeData)
                ++i;
            if (i == n)
                return 0;
            if (p[i] != 0) {
                refused("GS k", "no NUL within 255 data bytes");
                return 3;
            }
            barcode(m, std::string(reinterpret_cast<const char *>(p + 3), i - 3));
            return i + 1;
        }
        if (m >= 65 && m <= 79) {
            NEED(4);
            const std::size_t len = p[3];
            NEED(4 + len);
            if (knownBarcodeSystem(m))
                barcode(m, std::string(reinterpret_cast<const char *>(p + 4), len));
            else
                ignored("GS k", m);
            return 4 + len;
        }
        ignored("GS k", m);
        return 3;
    }
    case 'v': {
        NEED(3);
        if (p[2] != '0') {
            unknown(p, 3);
            return 3;
        }
        NEED(8);
        const int m = digitParam(p[3], 3), x = u16(p + 4), y = u16(p + 6);
        const std::uint64_t bytes = std::uint64_t(x) * std::uint64_t(y);
        if (m < 0 || x == 0 || y == 0 || x * 8 > m_config.paperDots || y > maxRasterRows) {
            refused("GS v 0", std::to_string(x * 8) + "x" + std::to_string(y) + " dots, mode " +
                                  std::to_string(p[3]) + ": beyond the paper or the printer's limits");
            skipData(bytes);
            return 8;
        }
        NEED(8 + bytes);
        rasterImage(p + 8, x, y, (m & 1) ? 2 : 1, (m & 2) ? 2 : 1);
        return 8 + std::size_t(bytes);
    }
    default:
        unknown(p, 2);
        return 2;
    }
}

void Interpreter::rasterImage(const std::uint8_t *d, int widthBytes, int height, int sx, int sy) {
    Dots img(widthBytes * 8, height);
    for (int y = 0; y < height; ++y)
        for (int xb = 0; xb < widthBytes; ++xb) {
            const std::uint8_t v = d[std::size_t(y) * std::size_t(widthBytes) + std::size_t(xb)];
            for (int bit = 0; bit < 8; ++bit)
                if (v & (0x80 >> bit))
                    img.at(xb * 8 + bit, y) = 1;
        }
    printImage(scaled(img, sx, sy));
}

std::size_t Interpreter::gsParenCommand(const std::uint8_t *p, std::size_t n) {
    NEED(5);
    const std::uint8_t sub = p[2];
    const std::size_t len = std::size_t(u16(p + 3));
    if (sub == 'k' && len >= 3) {
        NEED(7);
        if (p[6] == 80 && len - 3 > max2dData) {
            refused("GS ( k",
                    "a 2D store of " + std::to_string(len - 3) + " bytes is more than a symbol holds");
            skipData(len);
            return 5;
        }
    }
    NEED(5 + len);
    const std::uint8_t *a = p + 5;
    if (sub == 'k') {
        if (len < 2) {
            ignored("GS ( k", int(len));
            return 5 + len;
        }
        if (a[0] == 49)
            qrFunction(a[1], a + 2, len - 2);
        else if (a[0] == 48)
            pdfFunction(a[1], a + 2, len - 2);
        else
            refused("GS ( k", "symbol type " + std::to_string(a[0]) + " is not drawn");
        return 5 + len;
    }
    if (sub == 'L') {
        if (len >= 2)
            graphicsFunction(a[1], a + 2, len - 2);
        else
            ignored("GS ( L", int(len));
        return 5 + len;
    }
    if (sub == 'A' || sub == 'C' || sub == 'D' || sub == 'E' || sub == 'H' || sub == 'K' || sub == 'M' ||
        sub == 'N' || sub == 'P' || sub == 'Q' || sub == 'z')
        return 5 + len; // settings and maintenance functions: nothing to print
    unknown(p, 3);
    return 5 + len;
}

void Interpreter::qrFunction(int fn, const std::uint8_t *a, std::size_t len) {
    switch (fn) {
    case 65: // model
        if (len >= 1 && a[0] >= 49 && a[0] <= 51)
            m_qr.model = a[0] - 48;
        else
            ignored("GS ( k QR model", len ? a[0] : -1);
        break;
    case 67: // module size
        if (len >= 1 && a[0] >= 1 && a[0] <= 16)
            m_qr.moduleSize = a[0];
        else
            ignored("GS ( k QR module size", len ? a[0] : -1);
        break;
    case 69: // error correction level
        if (len >= 1 && a[0] >= 48 && a[0] <= 51)
            m_qr.level = a[0] - 47;
        else
            ignored("GS ( k QR error correction", len ? a[0] : -1);
        break;
    case 80:
        if (len >= 1)
            m_qrData.assign(reinterpret_cast<const char *>(a + 1), len - 1);
        break;
    case 81: {
        const Encoded e = encodeQr(m_qrData, m_qr);
        if (!e.ok) {
            refused("GS ( k QR print", e.error);
            break;
        }
        Dots d(e.modules.width, e.modules.rows);
        for (int y = 0; y < e.modules.rows; ++y)
            for (int x = 0; x < e.modules.width; ++x)
                d.at(x, y) = e.modules.get(x, y);
        d = scaled(d, m_qr.moduleSize, m_qr.moduleSize);
        if (d.width > m_layout.areaRight() - m_layout.areaLeft()) {
            refused("GS ( k QR print", "wider than the print area");
            break;
        }
        printImage(std::move(d), m_record.symbolTag("QR", m_qrData, ""));
        break;
    }
    default:
        break; // size queries and the rest: nothing printed
    }
}

void Interpreter::pdfFunction(int fn, const std::uint8_t *a, std::size_t len) {
    const int v = len >= 1 ? a[0] : -1;
    switch (fn) {
    case 65:
        if (v >= 0 && v <= 30)
            m_pdf.columns = v;
        else
            ignored("GS ( k PDF417 columns", v);
        break;
    case 66:
        if (v == 0 || (v >= 3 && v <= 90))
            m_pdf.rows = v;
        else
            ignored("GS ( k PDF417 rows", v);
        break;
    case 67:
        if (v >= 2 && v <= 8)
            m_pdf.moduleWidth = v;
        else
            ignored("GS ( k PDF417 module width", v);
        break;
    case 68:
        if (v >= 2 && v <= 8)
            m_pdf.rowHeight = v;
        else
            ignored("GS ( k PDF417 row height", v);
        break;
    case 69: {
        const int m = v, k = len >= 2 ? a[1] : -1;
        if (m == 48 && k >= 48 && k <= 56)
            m_pdf.level = k - 48;
        else if (m == 49 && k >= 1 && k <= 40)
            m_pdf.level = -1; // a ratio: the level follows the data
        else
            ignored("GS ( k PDF417 error correction", k);
        break;
    }
    case 70:
        if (v == 0 || v == 1)
            m_pdf.truncated = v == 1;
        else
            ignored("GS ( k PDF417 options", v);
        break;
    case 80:
        if (len >= 1)
            m_pdfData.assign(reinterpret_cast<const char *>(a + 1), len - 1);
        break;
    case 81: {
        const Encoded e = encodePdf417(m_pdfData, m_pdf);
        if (!e.ok) {
            refused("GS ( k PDF417 print", e.error);
            break;
        }
        const int mw = m_pdf.moduleWidth, rh = m_pdf.rowHeight * m_pdf.moduleWidth;
        Dots d(e.modules.width * mw, e.modules.rows * rh);
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                d.at(x, y) = e.modules.get(x / mw, y / rh);
        if (d.width > m_layout.areaRight() - m_layout.areaLeft()) {
            refused("GS ( k PDF417 print", "wider than the print area");
            break;
        }
        printImage(std::move(d), m_record.symbolTag("PDF417", m_pdfData, ""));
        break;
    }
    default:
        break;
    }
}

void Interpreter::graphicsFunction(int fn, const std::uint8_t *a, std::size_t len) {
    if (fn == 112) { // store raster graphics: a bx by c xL xH yL yH data
        if (len < 8) {
            ignored("GS ( L 112", int(len));
            return;
        }
        const int tone = a[0], bx = a[1], by = a[2], w = u16(a + 4), h = u16(a + 6);
        const std::size_t stride = (std::size_t(w) + 7) / 8;
        if (tone != 48 || (bx != 1 && bx != 2) || (by != 1 && by != 2) || w == 0 || h == 0 ||
            w * bx > m_config.paperDots || h > maxRasterRows || len - 8 < stride * std::size_t(h)) {
            refused("GS ( L 112", "graphics of " + std::to_string(w) + "x" + std::to_string(h) +
                                      " dots do not fit or lack data");
            return;
        }
        Dots img(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.at(x, y) = (a[8 + std::size_t(y) * stride + std::size_t(x / 8)] >> (7 - x % 8)) & 1;
        m_graphics = std::move(img);
        m_graphicsSx = bx;
        m_graphicsSy = by;
        return;
    }
    if (fn == 50 || fn == 2) { // print the stored graphics
        if (m_graphics.empty()) {
            refused("GS ( L 50", "no graphics stored");
            return;
        }
        printImage(scaled(m_graphics, m_graphicsSx, m_graphicsSy));
        return;
    }
    refused("GS ( L", "function " + std::to_string(fn) + " is not carried out");
}

void Interpreter::barcode(int system, const std::string &data) {
    const Encoded e = encodeBarcode(system, data);
    if (!e.ok) {
        refused("GS k", e.error);
        return;
    }
    const int h = m_barHeight;
    const std::vector<std::uint8_t> row = barcodeDots(system, e.modules, m_barWidth);
    Dots bars(int(row.size()), h);
    for (int y = 0; y < h; ++y)
        std::copy(row.begin(), row.end(), bars.row(y));
    const int room = m_layout.pageMode ? m_layout.localWidth() - m_layout.pageX
                                       : m_layout.areaRight() - m_layout.areaLeft() - m_layout.cursor();
    if (bars.width > room) {
        refused("GS k", "a barcode " + std::to_string(bars.width) + " dots wide does not fit the " +
                            std::to_string(room) + " dots left on the line");
        return;
    }
    const int tag = m_record.symbolTag(barcodeName(system), data, e.modules.text);
    if (m_hriPosition == 0 || e.modules.text.empty()) {
        printImage(std::move(bars), tag);
        return;
    }
    // Human readable text, centred under (or over) the bars.
    const CellSize c = cellSize(m_hriFont);
    std::u32string chars;
    for (unsigned char ch : e.modules.text)
        chars += char32_t(ch);
    Dots line(std::max(bars.width, int(chars.size()) * c.width), c.height);
    int x = (line.width - int(chars.size()) * c.width) / 2;
    for (char32_t ch : chars) {
        blit(line, m_glyphs.cell(m_hriFont, ch), x, 0);
        x += c.width;
    }
    const bool above = m_hriPosition == 1 || m_hriPosition == 3;
    const bool below = m_hriPosition == 2 || m_hriPosition == 3;
    Dots all(line.width, bars.height + (above ? c.height + 2 : 0) + (below ? c.height + 2 : 0));
    int y = 0;
    if (above) {
        blit(all, line, 0, 0);
        y = c.height + 2;
    }
    blit(all, bars, (line.width - bars.width) / 2, y);
    if (below)
        blit(all, line, 0, y + bars.height + 2);
    printImage(std::move(all), tag);
}

// FS --------------------------------------------------------------------------------------

std::size_t Interpreter::fsCommand(const std::uint8_t *p, std::size_t n) {
    NEED(2);
    switch (p[1]) {
    case '&':
        m_kanji = true;
        m_events.emit("kanji_mode", {{"on", true}, {"offset", (long long)m_cmdStart}});
        return 2;
    case '.':
        m_kanji = false;
        m_events.emit("kanji_mode", {{"on", false}, {"offset", (long long)m_cmdStart}});
        return 2;
    case '!':
    case '-':
    case 'C':
    case 'W':
        NEED(3);
        return 3;
    case 'S':
        NEED(4);
        return 4;
    case '2':
        NEED(4 + 72);
        return 4 + 72;
    case 'p': {
        NEED(4);
        const int m = digitParam(p[3], 3);
        if (m < 0)
            ignored("FS p", p[3]);
        else
            nvPrint(p[2], m);
        return 4;
    }
    case 'q': {
        NEED(3);
        if (p[2] == 0) {
            ignored("FS q", 0);
            return 3;
        }
        m_fsq = std::make_unique<NvDefinition>();
        m_fsq->start = m_cmdStart;
        m_fsq->count = p[2];
        return 3;
    }
    case '(': {
        NEED(5);
        const std::size_t len = std::size_t(u16(p + 3));
        NEED(5 + len);
        return 5 + len;
    }
    default:
        unknown(p, 2);
        return 2;
    }
}

// Copies image data past the processor's caches: a definition of many images is written once
// and read again only when one is printed, so non-temporal stores spare reading each
// destination line before it is overwritten.
static void copyStreaming(std::uint8_t *to, const std::uint8_t *from, std::size_t n) {
#if defined(__SSE2__)
    while (n && (reinterpret_cast<std::uintptr_t>(to) & 15)) {
        *to++ = *from++;
        --n;
    }
    for (; n >= 64; n -= 64, to += 64, from += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 48));
        _mm_stream_si128(reinterpret_cast<__m128i *>(to), a);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + 48), d);
    }
    _mm_sfence();
#endif
    std::memcpy(to, from, n);
}

std::size_t Interpreter::fsqStep(const std::uint8_t *p, std::size_t n) {
    NvDefinition &d = *m_fsq;
    std::size_t used = 0;
    if (d.remaining) {
        used = std::size_t(std::min<std::uint64_t>(d.remaining, n));
        if (!d.refused) {
            auto &data = d.images.back().data;
            copyStreaming(data.data() + (data.size() - d.remaining), p, used);
        }
        d.remaining -= used;
    } else {
        NEED(4);
        const int x = u16(p), y = u16(p + 2);
        const std::uint64_t bytes = std::uint64_t(x) * std::uint64_t(y) * 8;
        ++d.index;
        used = 4;
        d.remaining = bytes;
        if (!d.refused) {
            if (x > maxNvWidthBytes || y > maxNvHeightBytes) {
                d.refused = true;
                d.reason = "image " + std::to_string(d.index) + " of " + std::to_string(x * 8) + "x" +
                           std::to_string(y * 8) + " dots is beyond the printer's limits";
            } else if (d.total + bytes > m_config.nvCapacity) {
                d.refused = true;
                d.reason = "the images need more than the " + std::to_string(m_config.nvCapacity) +
                           " bytes of NV memory";
            } else {
                d.total += std::size_t(bytes);
                NvImage img;
                img.widthBytes = x;
                img.heightBytes = y;
                // The image's data is sized at once and filled from the front; a buffer of a
                // replaced image keeps its bytes, which are all overwritten, so that only growth
                // costs a fill.
                if (!m_spare.empty()) {
                    img.data = std::move(m_spare.back());
                    m_spare.pop_back();
                }
                img.data.resize(std::size_t(bytes));
                d.images.push_back(std::move(img));
            }
            if (d.refused) {
                for (auto &img : d.images)
                    m_spare.push_back(std::move(img.data));
                d.images.clear();
            }
        }
    }
    if (d.remaining == 0 && d.index == d.count) {
        if (d.refused) {
            m_events.emit(
                "nv_define_refused",
                {{"count", (long long)d.count}, {"reason", d.reason}, {"offset", (long long)d.start}});
        } else {
            std::vector<long long> sizes;
            for (const auto &img : d.images) {
                sizes.push_back(img.widthBytes * 8);
                sizes.push_back(img.heightBytes * 8);
            }
            m_events.emit("nv_define", {{"count", (long long)d.count},
                                        {"sizes", sizes},
                                        {"bytes", (long long)d.total},
                                        {"offset", (long long)d.start}});
            m_spare.clear();
            for (auto &img : m_nv)
                m_spare.push_back(std::move(img.data));
            m_nv = std::move(d.images);
            if (m_out.nvDefined)
                m_out.nvDefined(m_nv);
        }
        m_fsq.reset();
    }
    return used;
}

void Interpreter::nvPrint(int n, int mode) {
    if (n < 1 || n > int(m_nv.size())) {
        refused("FS p", "NV bit image " + std::to_string(n) + " is not defined (" +
                            std::to_string(m_nv.size()) + " defined)");
        return;
    }
    const NvImage &img = m_nv[std::size_t(n - 1)];
    if (img.widthBytes == 0 || img.heightBytes == 0)
        return;
    const int sx = (mode & 1) ? 2 : 1, sy = (mode & 2) ? 2 : 1;
    if (img.widthBytes * 8 * sx > m_config.paperDots) {
        refused("FS p", "NV bit image " + std::to_string(n) + " is wider than the paper at this size");
        return;
    }
    printImage(scaled(nvImageDots(img), sx, sy));
}

} // namespace vp

namespace vp {

// Status and identity ---------------------------------------------------------------------

std::uint8_t Interpreter::realTimeStatus(int n) const {
    const PrinterStatus &s = m_status;
    const bool stopped = s.offline || s.coverOpen || s.paperEnd;
    switch (n) {
    case 1: // printer: drawer connector pin high (closed), offline
        return std::uint8_t(0x12 | (s.drawerOpen ? 0 : 0x04) | (stopped ? 0x08 : 0));
    case 2: // offline cause: cover, paper end stop, error
        return std::uint8_t(0x12 | (s.coverOpen ? 0x04 : 0) | (s.paperEnd ? 0x20 : 0) |
                            (s.coverOpen || s.paperEnd ? 0x40 : 0));
    case 3: // errors: none are simulated
        return 0x12;
    default: // paper roll sensor
        // A roll that has run out is past its near end too.
        return std::uint8_t(0x12 | (s.paperNearEnd || s.paperEnd ? 0x0c : 0) | (s.paperEnd ? 0x60 : 0));
    }
}

std::vector<std::uint8_t> Interpreter::asbBytes() const {
    const PrinterStatus &s = m_status;
    const bool stopped = s.offline || s.coverOpen || s.paperEnd;
    return {std::uint8_t(0x10 | (s.drawerOpen ? 0 : 0x04) | (stopped ? 0x08 : 0) | (s.coverOpen ? 0x20 : 0)),
            std::uint8_t(s.coverOpen || s.paperEnd ? 0x40 : 0),
            std::uint8_t((s.paperNearEnd || s.paperEnd ? 0x03 : 0) | (s.paperEnd ? 0x0c : 0)), 0x0f};
}

void Interpreter::setStatus(const PrinterStatus &status) {
    if (status == m_status)
        return;
    m_status = status;
    m_events.emit("status", {{"paper_near_end", status.paperNearEnd},
                             {"paper_end", status.paperEnd},
                             {"cover_open", status.coverOpen},
                             {"drawer_open", status.drawerOpen},
                             {"offline", status.offline}});
    if (m_asb)
        reply({});
}

// An empty list sends the automatic status back bytes.
void Interpreter::reply(std::initializer_list<std::uint8_t> bytes) {
    std::vector<std::uint8_t> out(bytes);
    if (out.empty())
        out = asbBytes();
    m_events.emit("reply", {{"bytes", hexBytes(out.data(), out.size())}, {"offset", (long long)m_cmdStart}});
    if (m_out.reply)
        m_out.reply(out.data(), out.size());
}

void Interpreter::replyText(const std::string &text) {
    std::vector<std::uint8_t> out{0x5f};
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    m_events.emit("reply", {{"bytes", hexBytes(out.data(), out.size())}, {"offset", (long long)m_cmdStart}});
    if (m_out.reply)
        m_out.reply(out.data(), out.size());
}

void Interpreter::identify(int n) {
    const PrinterIdentity &id = m_config.identity;
    switch (n) {
    case 1:
    case 49:
        reply({std::uint8_t(id.modelId)});
        break;
    case 2:
    case 50:
        reply({std::uint8_t(id.typeId)});
        break;
    case 3:
    case 51:
        reply({std::uint8_t(id.versionId)});
        break;
    case 65:
        replyText(id.firmware);
        break;
    case 66:
        replyText(id.maker);
        break;
    case 67:
        replyText(id.model);
        break;
    case 68:
        replyText(id.serial);
        break;
    default:
        ignored("GS I", n);
    }
}

// GS g 4 n reads parameter n (the answer: its value and a NUL); GS g 8 n writes it: the value is
// the printable bytes that follow at once (at most 59, as the library appends them).
std::size_t Interpreter::parameterCommand(const std::uint8_t *p, std::size_t n) {
    NEED(4);
    std::string &value = m_parameters[p[3]];
    if (p[2] == '4') {
        std::vector<std::uint8_t> out(value.begin(), value.end());
        out.push_back(0);
        m_events.emit("reply",
                      {{"bytes", hexBytes(out.data(), out.size())}, {"offset", (long long)m_cmdStart}});
        if (m_out.reply)
            m_out.reply(out.data(), out.size());
        return 4;
    }
    std::size_t i = 4;
    while (i < n && i < 4 + 59 && p[i] >= 0x20 && p[i] < 0x7f)
        ++i;
    value.assign(reinterpret_cast<const char *>(p + 4), i - 4);
    m_events.emit("parameter",
                  {{"number", (long long)p[3]}, {"value", value}, {"offset", (long long)m_cmdStart}});
    return i;
}

} // namespace vp
