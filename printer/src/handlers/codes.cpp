// Barcodes (GS k and its settings) and 2D symbols (GS ( k: QR code and PDF417).
#include "draw/codes.h"
#include "handlers.h"

namespace vp::handlers {

void barHeight(Machine &m, const Frame &f) {
    if (f.p[2] == 0)
        m.ignored(f.row.name, 0);
    else
        m.state.barHeight = f.p[2];
}

void barWidth(Machine &m, const Frame &f) {
    if (f.p[2] < 1 || f.p[2] > 6)
        m.ignored(f.row.name, f.p[2]);
    else
        m.state.barWidth = f.p[2];
}

void hriPosition(Machine &m, const Frame &f) {
    const int v = digitParam(f.p[2], 3);
    if (v < 0)
        m.ignored(f.row.name, f.p[2]);
    else
        m.state.hriPosition = v;
}

void hriFont(Machine &m, const Frame &f) {
    const int v = digitParam(f.p[2], 1);
    if (v < 0)
        m.ignored(f.row.name, f.p[2]);
    else
        m.state.hriFont = v ? CellFont::B : CellFont::A;
}

// Barcodes ----------------------------------------------------------------------------------

// A barcode of `system` placed on the line under way, with its human readable text where GS H
// asks for it; refused when the data does not fit the symbology or the bars the line.
static void placeBarcode(Machine &m, const char *command, int system, const std::string &data) {
    const Encoded e = encodeBarcode(system, data);
    if (!e.ok) {
        m.refused(command, e.error);
        return;
    }
    const PrinterState &s = m.state;
    const Layout &l = m.layout;
    Dots bars = barDots(system, e.modules, s.barWidth, s.barHeight);
    const int room = l.pageMode ? l.localWidth() - l.pageX : l.areaRight() - l.areaLeft() - l.cursor();
    if (bars.width > room) {
        m.refused(command, "a barcode " + std::to_string(bars.width) + " dots wide does not fit the " +
                               std::to_string(room) + " dots left on the line");
        return;
    }
    const int tag = m.record.symbolTag(barcodeName(system), data, e.modules.text);
    if (s.hriPosition == 0 || e.modules.text.empty())
        m.printImage(std::move(bars), tag);
    else
        m.printImage(withHumanReadable(bars, e.modules.text, m.glyphs, s.hriFont, s.hriPosition), tag);
}

// GS k m d... NUL (m 0..6, the data within `limit` bytes) or GS k m n d1..dn (m 65..79).
Extent barcodeSize(const Command &row, const Machine &, const std::uint8_t *p, std::size_t n, bool) {
    if (n < 3)
        return Extent::more(3);
    const int m = p[2];
    if (m <= 6) {
        for (std::size_t i = 3; i <= 3 + row.limit; ++i) {
            if (i >= n)
                return Extent::more(i + 1);
            if (p[i] == 0)
                return Extent::whole(i + 1);
        }
        return Extent::refuse(3, 0, "no NUL within " + std::to_string(row.limit) + " data bytes");
    }
    if (m >= 65 && m <= 79) {
        if (n < 4)
            return Extent::more(4);
        return Extent::whole(4 + std::size_t(p[3]));
    }
    return Extent::whole(3);
}

void barcode(Machine &m, const Frame &f) {
    const int system = f.p[2];
    const char *data = reinterpret_cast<const char *>(f.p);
    if (system <= 6)
        placeBarcode(m, f.row.name, system, std::string(data + 3, f.size - 4));
    else if (system >= 65 && system <= 79 && knownBarcodeSystem(system))
        placeBarcode(m, f.row.name, system, std::string(data + 4, f.size - 4));
    else
        m.ignored(f.row.name, system);
}

// 2D symbols --------------------------------------------------------------------------------

// A symbol placed on a line of its own, each module `mw` by `mh` dots; refused when the data
// does not encode or the symbol is wider than the print area.
static void placeSymbol(Machine &m, const char *command, const Encoded &e, int mw, int mh,
                        const char *symbology, const std::string &data) {
    if (!e.ok) {
        m.refused(command, e.error);
        return;
    }
    Dots d = symbolDots(e.modules, mw, mh);
    if (d.width > m.layout.areaRight() - m.layout.areaLeft()) {
        m.refused(command, "wider than the print area");
        return;
    }
    m.printImage(std::move(d), m.record.symbolTag(symbology, data, ""));
}

// A setting of one byte within `lo`..`hi` (or the value recorded as ignored).
static bool setting(Machine &m, const char *name, int v, int lo, int hi, int &to, int offset = 0) {
    if (v < lo || v > hi) {
        m.ignored(name, v);
        return false;
    }
    to = v - offset;
    return true;
}

static void qrFunction(Machine &m, int fn, const std::uint8_t *a, std::size_t len) {
    QrSettings &qr = m.state.qr;
    const int v = len >= 1 ? a[0] : -1;
    switch (fn) {
    case 65:
        setting(m, "GS ( k QR model", v, 49, 51, qr.model, 48);
        break;
    case 67:
        setting(m, "GS ( k QR module size", v, 1, 16, qr.moduleSize);
        break;
    case 69:
        setting(m, "GS ( k QR error correction", v, 48, 51, qr.level, 47);
        break;
    case 80:
        if (len >= 1)
            m.state.qrData.assign(reinterpret_cast<const char *>(a + 1), len - 1);
        break;
    case 81:
        placeSymbol(m, "GS ( k QR print", encodeQr(m.state.qrData, qr), qr.moduleSize, qr.moduleSize, "QR",
                    m.state.qrData);
        break;
    default:
        break; // size queries and the rest: nothing printed
    }
}

static void pdfFunction(Machine &m, int fn, const std::uint8_t *a, std::size_t len) {
    Pdf417Settings &pdf = m.state.pdf;
    const int v = len >= 1 ? a[0] : -1;
    switch (fn) {
    case 65:
        setting(m, "GS ( k PDF417 columns", v, 0, 30, pdf.columns);
        break;
    case 66:
        if (v == 0 || (v >= 3 && v <= 90))
            pdf.rows = v;
        else
            m.ignored("GS ( k PDF417 rows", v);
        break;
    case 67:
        setting(m, "GS ( k PDF417 module width", v, 2, 8, pdf.moduleWidth);
        break;
    case 68:
        setting(m, "GS ( k PDF417 row height", v, 2, 8, pdf.rowHeight);
        break;
    case 69: {
        const int k = len >= 2 ? a[1] : -1;
        if (v == 48 && k >= 48 && k <= 56)
            pdf.level = k - 48;
        else if (v == 49 && k >= 1 && k <= 40)
            pdf.level = -1; // a ratio: the level follows the data
        else
            m.ignored("GS ( k PDF417 error correction", k);
        break;
    }
    case 70:
        if (v == 0 || v == 1)
            pdf.truncated = v == 1;
        else
            m.ignored("GS ( k PDF417 options", v);
        break;
    case 80:
        if (len >= 1)
            m.state.pdfData.assign(reinterpret_cast<const char *>(a + 1), len - 1);
        break;
    case 81:
        placeSymbol(m, "GS ( k PDF417 print", encodePdf417(m.state.pdfData, pdf), pdf.moduleWidth,
                    pdf.rowHeight * pdf.moduleWidth, "PDF417", m.state.pdfData);
        break;
    default:
        break;
    }
}

// GS ( k pL pH cn fn ...: a store of more data than a symbol holds (`limit`) is refused and its
// data passed over before any of it is kept.
Extent symbolSize(const Command &row, const Machine &, const std::uint8_t *p, std::size_t n, bool) {
    if (n < 5)
        return Extent::more(5);
    const std::size_t len = std::size_t(u16(p + 3));
    if (len >= 3) {
        if (n < 7)
            return Extent::more(7);
        if (p[6] == 80 && len - 3 > row.limit)
            return Extent::refuse(5, len,
                                  "a 2D store of " + std::to_string(len - 3) + " bytes is more than a symbol holds");
    }
    return Extent::whole(5 + len);
}

void symbol(Machine &m, const Frame &f) {
    const std::uint8_t *a = f.p + 5;
    const std::size_t len = f.size - 5;
    if (len < 2)
        m.ignored(f.row.name, int(len));
    else if (a[0] == 49)
        qrFunction(m, a[1], a + 2, len - 2);
    else if (a[0] == 48)
        pdfFunction(m, a[1], a + 2, len - 2);
    else
        m.refused(f.row.name, "symbol type " + std::to_string(a[0]) + " is not drawn");
}

} // namespace vp::handlers
