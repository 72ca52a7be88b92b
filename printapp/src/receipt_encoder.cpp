/*
 * Turns grey rows into ESC/POS bytes for the sink, holding at most one band of dots. The calls run
 * startJob, then startPage, addRow for each row and endPage for each page, then endJob. Ink
 * collects in m_band, while white rows are only counted until the next ink decides whether they
 * become blank rows or a feed. A page's cut waits in m_pendingCut for ink on a later page or for
 * endJob. A false from the sink is passed up to the caller.
 */
#include "receipt_encoder.h"

#include <algorithm>
#include <cstring>

namespace qzapp {
namespace {

constexpr std::uint8_t ESC = 0x1b, FS = 0x1c, GS = 0x1d;

bool parseImage(const std::string &value, int &image) {
    if (value == "none") {
        image = 0;
        return true;
    }
    // At most three digits reach stoi, so it can neither throw nor overflow. 007 gives 7, while 0
    // and 300 fail the range test below.
    if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int n = std::stoi(value);
    if (n < 1 || n > 255)
        return false;
    image = n;
    return true;
}

} // namespace

bool setReceiptOption(ReceiptOptions &o, const std::string &name, const std::string &value) {
    if (name == "cut") {
        if (value == "none")
            o.cut = Cut::None;
        else if (value == "page")
            o.cut = Cut::Page;
        else if (value == "job")
            o.cut = Cut::Job;
        else
            return false;
    } else if (name == "cut-kind") {
        if (value == "partial")
            o.cutKind = CutKind::Partial;
        else if (value == "full")
            o.cutKind = CutKind::Full;
        else
            return false;
    } else if (name == "cash-drawer") {
        if (value == "none")
            o.drawer = Drawer::None;
        else if (value == "before")
            o.drawer = Drawer::Before;
        else if (value == "after")
            o.drawer = Drawer::After;
        else
            return false;
    } else if (name == "cash-drawer-pin") {
        if (value != "2" && value != "5")
            return false;
        o.drawerPin = value == "2" ? 2 : 5;
    } else if (name == "logo-header" || name == "logo-footer") {
        int image = 0;
        if (!parseImage(value, image))
            return false;
        (name == "logo-header" ? o.logoHeader : o.logoFooter) = image;
    } else {
        return false;
    }
    return true;
}

// Row bytes are rounded up, so 100 dots take 13 bytes and 576 take 72. The band then needs 8 + 128
// * 72 = 9224 bytes. The first six header bytes, with the width low byte first, stay the same for
// the whole job; flushBand fills in the other two.
ReceiptEncoder::ReceiptEncoder(std::uint32_t headDots, const ReceiptOptions &options, ByteSink sink)
    : m_headDots(headDots), m_rowBytes((headDots + 7) / 8), m_options(options), m_sink(std::move(sink)),
      m_band(8 + std::size_t(kBandRows) * m_rowBytes) {
    const std::uint8_t head[] = {GS, 'v', '0', 0, std::uint8_t(m_rowBytes), std::uint8_t(m_rowBytes >> 8)};
    std::memcpy(m_band.data(), head, sizeof head);
}

ReceiptEncoder::~ReceiptEncoder() {
    qzDitherClose(m_stream);
}

bool ReceiptEncoder::startJob() {
    m_pendingCut = false;
    if (!put({ESC, '@'}))
        return false;
    if (m_options.drawer == Drawer::Before && !drawerPulse())
        return false;
    return logo(m_options.logoHeader);
}

// m_pendingCut is left alone here, since it belongs to an earlier page. m_stream is nulled before
// the width test, so after a zero width addRow refuses rows.
bool ReceiptEncoder::startPage(std::uint32_t pageWidth, const Dithering &dithering) {
    qzDitherClose(m_stream);
    m_stream = nullptr;
    // The picture dithered is what the head prints: the middle of a wider page, or the whole of
    // a narrower one (placed in the middle of the head afterwards).
    const std::uint32_t width = std::min(pageWidth, m_headDots);
    if (width == 0 || qzDitherOpen(int(width), dithering.method, dithering.threshold, &m_stream) != QZ_IMAGE_OK)
        return false;
    m_pageWidth = pageWidth;
    m_bandRows = 0;
    m_whiteRun = 0;
    m_inked = false;
    m_narrow.assign(pageWidth < m_headDots ? (pageWidth + 7) / 8 : 0, 0);
    return true;
}

bool ReceiptEncoder::addRow(const std::uint8_t *grey) {
    if (!m_stream)
        return false;
    // The first free slot of the band. There is one at each call because a band is flushed as soon
    // as it holds kBandRows rows.
    std::uint8_t *row = m_band.data() + 8 + std::size_t(m_bandRows) * m_rowBytes;
    if (m_pageWidth >= m_headDots) {
        // Equal margins are skipped on both sides: a 640 pixel page on a 576 dot head starts at
        // pixel 32.
        if (qzDitherRow(m_stream, grey + (m_pageWidth - m_headDots) / 2, row) != QZ_IMAGE_OK)
            return false;
    } else {
        if (qzDitherRow(m_stream, grey, m_narrow.data()) != QZ_IMAGE_OK)
            return false;
        // The slot may hold dots of an earlier band, and the loop below only sets bits.
        std::memset(row, 0, m_rowBytes);
        // With 200 pixels on 576 dots the offset is 188, so pixel 0 lands in byte 23 as bit 0x08.
        const std::uint32_t offset = (m_headDots - m_pageWidth) / 2;
        for (std::uint32_t x = 0; x < m_pageWidth; ++x)
            if (m_narrow[x / 8] & (0x80 >> (x % 8)))
                row[(offset + x) / 8] |= std::uint8_t(0x80 >> ((offset + x) % 8));
    }
    const bool white = std::all_of(row, row + m_rowBytes, [](std::uint8_t b) { return b == 0; });
    // m_bandRows does not advance for a white row, so the next row reuses the slot. Rows before
    // the first ink are not even counted.
    if (white) {
        if (m_inked)
            ++m_whiteRun;
        return true;
    }
    // The band is still empty at a page's first ink, so the cut reaches the sink ahead of all rows
    // of this page.
    if (!m_inked && m_pendingCut) {
        // The page before is cut only once this page has ink, so a footer can follow the last one.
        if (!cut())
            return false;
        m_pendingCut = false;
    }
    if (m_whiteRun > 0) {
        // The ink row must still fit after the white ones: with 120 rows in the band, a run of 7
        // puts it in slot 127, the last, while a run of 8 takes the feed branch.
        if (m_whiteRun <= kInlineWhiteRows && m_bandRows + m_whiteRun < kBandRows) {
            // A short white run stays in the band: move this row down past the white rows.
            std::uint8_t *to = row + std::size_t(m_whiteRun) * m_rowBytes;
            std::memmove(to, row, m_rowBytes);
            // The skipped slots can hold old dots, and the first holds this row itself, so they
            // are cleared after the copy.
            std::memset(row, 0, std::size_t(m_whiteRun) * m_rowBytes);
            m_bandRows += m_whiteRun;
            row = to;
        } else {
            // The row moves to slot 0 of the next band, so it is saved first. The flush must come
            // before the feed, which goes straight to the sink and would otherwise land above the
            // waiting ink.
            std::vector<std::uint8_t> keep(row, row + m_rowBytes);
            if (!flushBand() || !feed(m_whiteRun))
                return false;
            row = m_band.data() + 8;
            std::memcpy(row, keep.data(), m_rowBytes);
        }
        m_whiteRun = 0;
    }
    m_inked = true;
    if (++m_bandRows == kBandRows)
        return flushBand();
    return true;
}

bool ReceiptEncoder::flushBand() {
    if (m_bandRows == 0)
        return true;
    // The row count goes low byte first, so a full band of 128 rows is written as 128, 0.
    m_band[6] = std::uint8_t(m_bandRows);
    m_band[7] = std::uint8_t(m_bandRows >> 8);
    const bool ok = m_sink(m_band.data(), 8 + std::size_t(m_bandRows) * m_rowBytes);
    m_bandRows = 0;
    return ok;
}

bool ReceiptEncoder::feed(std::uint32_t rows) {
    while (rows > 0) {
        // ESC J takes its distance in one byte, so 600 rows go out as 255, 255 and 90.
        const std::uint32_t n = std::min<std::uint32_t>(rows, 255);
        if (!put({ESC, 'J', std::uint8_t(n)}))
            return false;
        rows -= n;
    }
    return true;
}

// White rows still counted in m_whiteRun are never sent, which drops the blank end of the page. A
// blank page also leaves the cut of an earlier page pending.
bool ReceiptEncoder::endPage() {
    qzDitherClose(m_stream);
    m_stream = nullptr;
    if (!flushBand())
        return false;
    // A page without ink prints nothing and is not cut.
    if (m_inked && m_options.cut == Cut::Page)
        m_pendingCut = true;
    return true;
}

// The footer goes out before the cut so that it stays on the last receipt. With Cut::Page, three
// inked pages give two cuts at the first ink of pages two and three, and the third here. Cut::Job
// cuts even when no page had ink.
bool ReceiptEncoder::endJob() {
    if (!logo(m_options.logoFooter))
        return false;
    if ((m_pendingCut || m_options.cut == Cut::Job) && !cut())
        return false;
    m_pendingCut = false;
    if (m_options.drawer == Drawer::After && !drawerPulse())
        return false;
    return true;
}

bool ReceiptEncoder::cut() {
    // GS V 65/66 0: feed the last printed line past the cutter, then cut.
    return put({GS, 'V', std::uint8_t(m_options.cutKind == CutKind::Full ? 65 : 66), 0});
}

bool ReceiptEncoder::drawerPulse() {
    // ESC p m 100 100: 200 ms on, 200 ms off, on connector pin 2 (m 0) or 5 (m 1).
    return put({ESC, 'p', std::uint8_t(m_options.drawerPin == 5 ? 1 : 0), 100, 100});
}

bool ReceiptEncoder::logo(int image) {
    if (image <= 0)
        return true;
    // Centred: ESC a 1, FS p n 0, ESC a 0.
    return put({ESC, 'a', 1, FS, 'p', std::uint8_t(image), 0, ESC, 'a', 0});
}

} // namespace qzapp
