#pragma once
// The one- and two-dimensional barcode test pages of the "Bar Code" page. Each builder
// returns the whole page as one job; the output dispatcher adds the character settings.
#include "jobs/bytes.h"

#include <optional>

namespace jobs::Barcode {

Bytes code39Page();  // "BarCode Cod39": EAN-13, EAN-8, Code 39 at widths 1..3, Code 128
Bytes code128Page(); // "BarCode Cod128": Code 128 with every code-set prefix
Bytes code93Page();  // "BarCode Code93": data lengths 13..25 and a full-ASCII sample
Bytes ean13Page();   // "BarCode EAN13": centred EAN-13 (counted form) at widths 2 and 3

// GS ( k command prefixes of the two symbologies (cn 49 = QR code, cn 48 = PDF417).
inline const Bytes QR_Model("\x1d(k\x04\x00" "1A", 7);
inline const Bytes QR_CellSize("\x1d(k\x03\x00" "1C", 7);
inline const Bytes QR_Level("\x1d(k\x03\x00" "1E", 7);
inline const Bytes QR_Print("\x1d(k\x03\x00" "1Q0", 8);
inline const Bytes PDF_ModuleWidth("\x1d(k\x03\x00" "0C", 7);
inline const Bytes PDF_RowHeight("\x1d(k\x03\x00" "0D", 7);
inline const Bytes PDF_Level("\x1d(k\x04\x00" "0E", 7);
inline const Bytes PDF_Options("\x1d(k\x03\x00" "0F", 7);
inline const Bytes PDF_Print("\x1d(k\x03\x00" "0Q0", 8);

// The 8-byte store-data command for `data`: GS ( k pL pH cn 80 48, where pL/pH count the
// data plus the three bytes cn, fn and m. Empty when the count does not fit in 16 bits.
std::optional<Bytes> QRStoreHeader(const Bytes &data);
std::optional<Bytes> PDF417StoreHeader(const Bytes &data);

Bytes qrJob();     // "2D BarCode QR code"
Bytes pdf417Job(); // "2D BarCode PDF417"

} // namespace jobs::Barcode
