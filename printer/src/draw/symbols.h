#pragma once
// Barcodes and 2D symbols as module grids, drawn by libzint from the data a printer was given.
#include <cstdint>
#include <string>
#include <vector>

namespace vp {

struct Modules {
    int width = 0; // modules across
    int rows = 0;
    std::vector<std::uint8_t> dark; // rows * width, 1 = bar or dark module
    std::string text;               // human readable text under a 1D barcode (UTF-8)
    bool get(int x, int y) const { return dark[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0; }
};

struct Encoded {
    bool ok = false;
    std::string error; // why the printer refused the data
    Modules modules;
};

// GS k system number (0..6 first form, 65..73 second form) and its data as the printer received
// it. The data is read as a printer reads it (CODE39's surrounding '*' are the start and stop
// characters, CODE128's "{A", "{B", "{C" select code sets) before it is drawn.
Encoded encodeBarcode(int system, const std::string &data);
// Whether `system` names a symbology of GS k.
bool knownBarcodeSystem(int system);
// The symbology's name for the records ("EAN13", "CODE39", ...).
std::string barcodeName(int system);

// One row of a 1D barcode in dots (1 = bar) at GS w width `n`: each module `n` dots, except in
// the two-width symbologies (CODE39, ITF, CODABAR), whose narrow elements are `n` dots and wide
// ones `wideBarDots(n)`, the ratio common printers use (2 -> 5, 3 -> 8, 4 -> 10, 5 -> 13, 6 -> 15).
std::vector<std::uint8_t> barcodeDots(int system, const Modules &modules, int n);
int wideBarDots(int n);

struct QrSettings {
    int model = 2; // 1, 2 (micro is drawn as model 2)
    int moduleSize = 3;
    int level = 1; // 1 L, 2 M, 3 Q, 4 H
};
Encoded encodeQr(const std::string &data, const QrSettings &s);

struct Pdf417Settings {
    int columns = 0;     // 0 = chosen by the data
    int rows = 0;        // 0 = chosen by the data
    int moduleWidth = 3; // dots
    int rowHeight = 3;   // in module widths
    int level = -1;      // error correction level 0..8, -1 = chosen by the data
    bool truncated = false;
};
Encoded encodePdf417(const std::string &data, const Pdf417Settings &s);

} // namespace vp
