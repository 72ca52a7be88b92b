// Jobs built from the technician's own data: bytes typed as hex, text with escapes, a picture
// as a raster image (GS v 0, no NV memory), 1D barcodes (GS k) and QR codes (GS ( k).
#pragma once

#include "fsq_preview.h"

#include <optional>
#include <string>
#include <vector>

namespace qzcli {

// "1b 40 0a", "1b400a", "0x1b,0x40" or "1b:40": pairs of hex digits, optionally separated by
// blanks, commas or colons, each optionally prefixed by 0x. Nothing, and error set, otherwise.
std::optional<std::string> parseHexBytes(const std::string &text, std::string &error);

// Text with the escapes \n \r \t \e (ESC) \0 \\ and \xHH turned into their bytes.
std::optional<std::string> unescapeText(const std::string &text, std::string &error);

// GS v 0 raster images of the dots (bands of at most kRasterBandRows rows), each row padded to
// whole bytes.
constexpr int kRasterBandRows = 2048;
std::string rasterJob(const DotPicture &picture);

struct BarcodeType {
    const char *name; // what `qz barcode` takes
    int m;            // GS k m (function B)
};
const std::vector<BarcodeType> &barcodeTypes();

struct BarcodeOptions {
    int height = 80;       // GS h n, dots
    int width = 3;         // GS w n, module width 2..6
    std::string hri = "below"; // GS H: none, above, below, both
};
const std::vector<std::string> &hriNames();

// GS H, GS h, GS w, GS k m n data, LF. Nothing, and error set, when data does not suit type.
std::optional<std::string> barcodeJob(const std::string &type, const std::string &data, const BarcodeOptions &o,
                                      std::string &error);

// QR code model 2: module size 1..16, error correction L, M, Q or H. At most kQrMaxData bytes.
constexpr std::size_t kQrMaxData = 7089;
std::optional<std::string> qrJob(const std::string &data, int moduleSize, char errorCorrection, std::string &error);

} // namespace qzcli
