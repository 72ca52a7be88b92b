/*
 * Checks barcode data by the printer's rules, has libzint encode it and copies the result into a
 * plain module grid. encodeBarcode picks the treatment for each symbology: the data is tidied or
 * refused, then a symbol from newSymbol goes to run, which fills an Encoded. The QR and PDF417
 * encoders take the same route with their settings added. For 1D codes, barcodeDots then turns the
 * grid's first row into dots. Refused data comes back with ok false and the reason in error.
 */
#include "symbols.h"

#include <cctype>
#include <memory>
#include <zint.h>

namespace vp {

namespace {

using Symbol = std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)>;

Symbol newSymbol(int symbology) {
    Symbol s(ZBarcode_Create(), ZBarcode_Delete);
    if (s) {
        s->symbology = symbology;
        // Data mode makes libzint take the bytes as they are instead of reading them as UTF-8.
        s->input_mode = DATA_MODE;
    }
    return s;
}

Encoded run(zint_symbol *s, const std::string &data) {
    Encoded e;
    const int rc = ZBarcode_Encode(s, reinterpret_cast<const unsigned char *>(data.data()), int(data.size()));
    // Codes below ZINT_ERROR are at most warnings: the symbol was still made and is used.
    if (rc >= ZINT_ERROR) {
        e.error = s->errtxt;
        return e;
    }
    e.ok = true;
    e.modules.width = s->width;
    e.modules.rows = s->rows;
    // The grid is copied because the symbol is freed when the caller's Symbol goes out of scope.
    // libzint packs modules from the low bit up, so x = 10 is bit 2 of byte 1.
    e.modules.dark.resize(std::size_t(s->width) * std::size_t(s->rows));
    for (int y = 0; y < s->rows; ++y)
        for (int x = 0; x < s->width; ++x)
            e.modules.dark[std::size_t(y) * std::size_t(s->width) + std::size_t(x)] =
                (s->encoded_data[y][x >> 3] >> (x & 7)) & 1;
    e.modules.text = reinterpret_cast<const char *>(s->text);
    return e;
}

Encoded refuse(std::string why) {
    Encoded e;
    e.error = std::move(why);
    return e;
}

bool allDigits(const std::string &s) {
    for (unsigned char c : s)
        if (!std::isdigit(c))
            return false;
    // Empty input is not a number, so numeric, upcE and itf all refuse it.
    return !s.empty();
}

// The printer computes the check digit itself: a given one is dropped before drawing.
Encoded numeric(int symbology, const std::string &data, std::size_t withoutCheck) {
    if (!allDigits(data))
        return refuse("only digits are allowed");
    if (data.size() != withoutCheck && data.size() != withoutCheck + 1)
        return refuse("wrong number of digits");
    auto s = newSymbol(symbology);
    // For EAN13 withoutCheck is 12, so a 13-digit input loses its last digit, which is not
    // compared with the computed one.
    return run(s.get(), data.substr(0, withoutCheck));
}

Encoded upcE(const std::string &data) {
    if (!allDigits(data))
        return refuse("only digits are allowed");
    std::string d = data;
    // Eight digits include the check digit, which is cut off; six or seven are passed on
    // unchanged.
    if (d.size() == 8)
        d.resize(7);
    else if (d.size() != 6 && d.size() != 7)
        return refuse("wrong number of digits");
    auto s = newSymbol(BARCODE_UPCE);
    return run(s.get(), d);
}

Encoded code39(std::string data) {
    // A lone '*' is too short to be a start and stop pair, so it stays and is refused below.
    if (data.size() >= 2 && data.front() == '*' && data.back() == '*')
        data = data.substr(1, data.size() - 2);
    if (data.find('*') != std::string::npos)
        return refuse("'*' inside CODE39 data");
    auto s = newSymbol(BARCODE_CODE39);
    return run(s.get(), data);
}

Encoded itf(const std::string &data) {
    if (!allDigits(data) || data.size() % 2)
        return refuse("ITF needs an even number of digits");
    auto s = newSymbol(BARCODE_C25INTER);
    return run(s.get(), data);
}

Encoded codabar(std::string data) {
    for (auto &c : data)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    auto s = newSymbol(BARCODE_CODABAR);
    return run(s.get(), data);
}

// CODE128 data as a printer reads it: "{A"/"{B"/"{C" select a code set (the data must start with
// one), "{S" shifts one character, "{1".."{4" are function characters (FNC1..4, not part of the
// decoded text), "{{" is a '{'. In code set C each byte is a pair of digits (0..99).
Encoded code128(const std::string &data) {
    if (data.size() < 2 || data[0] != '{' || (data[1] != 'A' && data[1] != 'B' && data[1] != 'C'))
        return refuse("CODE128 data must start with a code set (\"{A\", \"{B\" or \"{C\")");
    std::string text;
    // The check above guarantees that a code set is selected before the first data byte is read.
    // The set decides only how bytes are checked and expanded here; the encoder gets just the
    // collected text.
    char set = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '{') {
            if (i + 1 >= data.size())
                return refuse("'{' at the end of CODE128 data");
            const char k = data[++i];
            if (k == 'A' || k == 'B' || k == 'C')
                set = k;
            else if (k == '{')
                text += '{';
            else if (k != 'S' && !(k >= '1' && k <= '4'))
                return refuse("unknown CODE128 function");
            continue;
        }
        if (set == 'C') {
            if (c > 99)
                return refuse("a code set C byte above 99");
            // Byte 12 adds "12" and byte 5 adds "05"; the leading zero keeps each byte at two
            // digits.
            text += char('0' + c / 10);
            text += char('0' + c % 10);
        } else if (set == 'A' && c > 95) {
            return refuse("a byte outside code set A");
        } else if (set == 'B' && (c < 32 || c > 127)) {
            return refuse("a byte outside code set B");
        } else {
            text += char(c);
        }
    }
    if (text.empty())
        return refuse("no CODE128 data");
    auto s = newSymbol(BARCODE_CODE128);
    return run(s.get(), text);
}

} // namespace

bool knownBarcodeSystem(int m) {
    // The first form stops at 6, so 7 and 8 are not known here; 65 to 73 stand for 0 to 8 once 65
    // is subtracted.
    return (m >= 0 && m <= 6) || (m >= 65 && m <= 73);
}

std::string barcodeName(int system) {
    static const char *const names[] = {"UPC-A", "UPC-E", "EAN13", "EAN8", "CODE39",
                                        "ITF",   "CODABAR", "CODE93", "CODE128"};
    const int m = system >= 65 ? system - 65 : system;
    return m >= 0 && m <= 8 ? names[m] : "unknown";
}

int wideBarDots(int n) {
    // Thin and thick elements of the common printers' GS w table, in dots at 203 dpi; the
    // narrowest setting keeps a clear 3:1.
    static const int wide[] = {0, 3, 5, 8, 10, 13, 15};
    // Above 6 the wide element is 2.5 times n rounded down, so 7 gives 17.
    return n >= 1 && n <= 6 ? wide[n] : n * 5 / 2;
}

std::vector<std::uint8_t> barcodeDots(int system, const Modules &modules, int n) {
    const int m = system >= 65 ? system - 65 : system;
    const bool twoWidths = m == 4 || m == 5 || m == 6;
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(modules.width) * std::size_t(twoWidths ? wideBarDots(n) : n));
    // The drawing's elements alternate bar and space, so each run of modules is one element: a
    // run of one module is narrow, a longer one wide (two modules for CODE39 and CODABAR, three
    // for ITF), drawn at the common printers' wide width.
    for (int x = 0; x < modules.width;) {
        const bool dark = modules.get(x, 0);
        int run = 1;
        while (x + run < modules.width && modules.get(x + run, 0) == dark)
            ++run;
        // At n = 2 a CODE39 run of two modules becomes 5 dots and a single module 2; in EAN13 a
        // run of three becomes 6.
        const int dots = twoWidths ? (run >= 2 ? wideBarDots(n) : n) : run * n;
        out.insert(out.end(), std::size_t(dots), dark ? 1 : 0);
        x += run;
    }
    return out;
}

Encoded encodeBarcode(int system, const std::string &data) {
    const int m = system >= 65 ? system - 65 : system;
    switch (m) {
    case 0:
        return numeric(BARCODE_UPCA, data, 11);
    case 1:
        return upcE(data);
    case 2:
        // EAN13 and EAN8 share one libzint symbology and are told apart by the 12 or 7 digits
        // passed.
        return numeric(BARCODE_EANX, data, 12);
    case 3:
        return numeric(BARCODE_EANX, data, 7);
    case 4:
        return code39(data);
    case 5:
        return itf(data);
    case 6:
        return codabar(data);
    case 7: {
        auto s = newSymbol(BARCODE_CODE93);
        return run(s.get(), data);
    }
    case 8:
        return code128(data);
    default:
        return refuse("unknown barcode system");
    }
}

Encoded encodeQr(const std::string &data, const QrSettings &q) {
    if (data.empty())
        return refuse("no QR code data stored");
    auto s = newSymbol(BARCODE_QRCODE);
    // Only the level reaches the encoder; model and moduleSize do not change the grid.
    s->option_1 = q.level;
    return run(s.get(), data);
}

Encoded encodePdf417(const std::string &data, const Pdf417Settings &p) {
    if (data.empty())
        return refuse("no PDF417 data stored");
    auto s = newSymbol(p.truncated ? BARCODE_PDF417COMP : BARCODE_PDF417);
    // Level -1 and zero columns or rows are passed on as they are and leave the choice to libzint.
    // moduleWidth and rowHeight do not affect the grid.
    s->option_1 = p.level;
    s->option_2 = p.columns;
    s->option_3 = p.rows;
    return run(s.get(), data);
}

} // namespace vp
