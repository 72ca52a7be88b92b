// The ESC/POS bytes of a printed job: the receipt options around it (cash drawer pulses, NV logos,
// cuts) and each page's grey rows dithered by the kit's library and sent as GS v 0 bands.
//
// Pages are as wide as the raster a client sends (the media's whole width); the printer's head
// prints `headDots` dots in the middle of it, so the rows are cut to the middle headDots pixels
// before dithering. A page narrower than the head (a small picture) is dithered at its own width
// and printed in the middle of the head. White rows before the first ink and after
// the last ink of a page are left out; white runs inside a page become feeds (ESC J); ink goes
// out as GS v 0 bands of at most kBandRows rows. Nothing but one band is kept in memory.
#pragma once

#include "qz4100.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qzapp {

enum class Cut { None, Page, Job };
enum class CutKind { Partial, Full };
enum class Drawer { None, Before, After };

// The receipt options of one job, as the vendor attributes give them.
struct ReceiptOptions {
    Cut cut = Cut::Job;
    CutKind cutKind = CutKind::Partial;
    Drawer drawer = Drawer::None;
    int drawerPin = 2; // 2 or 5
    int logoHeader = 0; // NV image number, 0 none
    int logoFooter = 0;
};

// Reads one option value; false (and *options unchanged) for a name or value not known.
bool setReceiptOption(ReceiptOptions &options, const std::string &name, const std::string &value);

// How grey becomes dots: a library method and its threshold (-1: the library's 128).
struct Dithering {
    int method = QZ_DITHER_FLOYD_STEINBERG;
    int threshold = -1;
};

// Where the bytes go; false stops the job (the device failed).
using ByteSink = std::function<bool(const std::uint8_t *bytes, std::size_t count)>;

class ReceiptEncoder {
public:
    static constexpr std::uint32_t kBandRows = 128;
    // White runs up to this many rows stay inside a band; longer ones become feeds.
    static constexpr std::uint32_t kInlineWhiteRows = 8;

    ReceiptEncoder(std::uint32_t headDots, const ReceiptOptions &options, ByteSink sink);
    ~ReceiptEncoder();
    ReceiptEncoder(const ReceiptEncoder &) = delete;
    ReceiptEncoder &operator=(const ReceiptEncoder &) = delete;

    // ESC @, then a drawer pulse (before) and the header logo.
    bool startJob();
    // A page of pageWidth grey pixels a row (0 black, 255 white). False when the library
    // refuses the dithering.
    bool startPage(std::uint32_t pageWidth, const Dithering &dithering);
    bool addRow(const std::uint8_t *grey);
    // The last band; a cut when cutting each page.
    bool endPage();
    // The footer logo, a cut when cutting at the job's end, a drawer pulse (after).
    bool endJob();

private:
    bool put(const std::vector<std::uint8_t> &bytes) { return m_sink(bytes.data(), bytes.size()); }
    bool flushBand();
    bool feed(std::uint32_t rows);
    bool cut();
    bool drawerPulse();
    bool logo(int image);

    std::uint32_t m_headDots, m_rowBytes;
    ReceiptOptions m_options;
    ByteSink m_sink;
    qz_dither_stream *m_stream = nullptr;
    std::uint32_t m_pageWidth = 0;
    std::vector<std::uint8_t> m_narrow; // the dots of a page narrower than the head
    std::vector<std::uint8_t> m_band; // GS v 0 header room + rows
    std::uint32_t m_bandRows = 0;
    std::uint32_t m_whiteRun = 0; // white rows since the last ink
    bool m_inked = false;         // ink seen on this page
    bool m_pendingCut = false;    // the page before waits for its cut
};

} // namespace qzapp
