#pragma once
// The handlers of the command table, by area. Each gets a whole command (its bytes from the
// prefix on) and changes the printer's state, places ink through the layout or answers.
#include "commands/command.h"
#include "machine.h"

#include <cstdint>

namespace vp {

// Reading parameters ------------------------------------------------------------------------
inline int u16(const std::uint8_t *p) {
    return p[0] | (p[1] << 8);
}
// n or its character form ('0' + n) when it lies in 0..top; -1 otherwise.
inline int digitParam(int n, int top) {
    if (n >= 0 && n <= top)
        return n;
    if (n >= '0' && n <= '0' + top)
        return n - '0';
    return -1;
}

namespace handlers {

void nothing(Machine &, const Frame &); // read and passed over: nothing to print or answer
void unknownCommand(Machine &, const Frame &);

// Text and its style (text.cpp)
// A run of printable bytes: each prints one character cell at the cursor.
void printText(Machine &, const std::uint8_t *p, std::size_t n);
void printMode(Machine &, const Frame &);     // ESC !
void rightSpacing(Machine &, const Frame &);  // ESC SP
void underline(Machine &, const Frame &);     // ESC -
void emphasis(Machine &, const Frame &);      // ESC E, ESC G
void font(Machine &, const Frame &);          // ESC M
void rotate(Machine &, const Frame &);        // ESC V
void upsideDown(Machine &, const Frame &);    // ESC {
void characterSize(Machine &, const Frame &); // GS !
void reverse(Machine &, const Frame &);       // GS B
void userCharacters(Machine &, const Frame &); // ESC &
Extent userCharactersSize(const Command &, const Machine &, const std::uint8_t *, std::size_t, bool);

// Paper, position and cut (paper.cpp)
void horizontalTab(Machine &, const Frame &); // HT
void lineFeed(Machine &, const Frame &);      // LF
void formFeed(Machine &, const Frame &);      // FF
void absolutePosition(Machine &, const Frame &); // ESC $
void relativePosition(Machine &, const Frame &); // ESC \ (backslash)
void tabPositions(Machine &, const Frame &);  // ESC D
void defaultSpacing(Machine &, const Frame &); // ESC 2
void lineSpacing(Machine &, const Frame &);   // ESC 3
void feedDots(Machine &, const Frame &);      // ESC J
void feedLines(Machine &, const Frame &);     // ESC d
void reverseFeed(Machine &, const Frame &);   // ESC e
void justify(Machine &, const Frame &);       // ESC a
void leftMargin(Machine &, const Frame &);    // GS L
void areaWidth(Machine &, const Frame &);     // GS W
void cutFull(Machine &, const Frame &);       // ESC i
void cutPartial(Machine &, const Frame &);    // ESC m
void cutPaper(Machine &, const Frame &);      // GS V
Extent cutSize(const Command &, const Machine &, const std::uint8_t *, std::size_t, bool);
void reset(Machine &, const Frame &);         // ESC @

// Page mode (page_mode.cpp)
void enterPageMode(Machine &, const Frame &); // ESC L
void leavePageMode(Machine &, const Frame &); // ESC S
void printPage(Machine &, const Frame &);     // ESC FF
void cancelPage(Machine &, const Frame &);    // CAN
void pageArea(Machine &, const Frame &);      // ESC W
void pageDirection(Machine &, const Frame &); // ESC T
void pageAbsoluteY(Machine &, const Frame &); // GS $
void pageRelativeY(Machine &, const Frame &); // GS \ (backslash)

// Images (images.cpp)
void bitImage(Machine &, const Frame &); // ESC *
Extent bitImageSize(const Command &, const Machine &, const std::uint8_t *, std::size_t, bool);
void rasterImage(Machine &, const Frame &); // GS v 0
Extent rasterImageSize(const Command &, const Machine &, const std::uint8_t *, std::size_t, bool);
void graphics(Machine &, const Frame &); // GS ( L
void graphicsLong(Machine &, const Frame &); // GS 8 L
std::string graphicsLongCheck(const Command &, const Machine &, const std::uint8_t *, std::uint64_t);
void downloadedImage(Machine &, const Frame &); // GS *
Extent downloadedImageSize(const Command &, const Machine &, const std::uint8_t *, std::size_t, bool);

// Barcodes and 2D symbols (codes.cpp)
void barHeight(Machine &, const Frame &);   // GS h
void barWidth(Machine &, const Frame &);    // GS w
void hriPosition(Machine &, const Frame &); // GS H
void hriFont(Machine &, const Frame &);     // GS f
void barcode(Machine &, const Frame &);     // GS k
Extent barcodeSize(const Command &, const Machine &, const std::uint8_t *, std::size_t, bool);
void symbol(Machine &, const Frame &);      // GS ( k
Extent symbolSize(const Command &, const Machine &, const std::uint8_t *, std::size_t, bool);

// NV bit images (nv_images.cpp)
void defineNvImages(Machine &, const Frame &); // FS q
extern const Stream nvDefinitionStream;
void printNvImage(Machine &, const Frame &);   // FS p

// Status, identity, parameters and the drawer (status.cpp)
std::uint8_t realTimeStatus(const PrinterStatus &s, int n);
void realTimeStatusRequest(Machine &, const Frame &); // DLE EOT
void realTimePulse(Machine &, const Frame &);         // DLE DC4 1
void drawerPulse(Machine &, const Frame &);           // ESC p
void drawerStatus(Machine &, const Frame &);          // ESC u
void paperSensorStatus(Machine &, const Frame &);     // ESC v
void statusRequest(Machine &, const Frame &);         // GS r
void statusBack(Machine &, const Frame &);            // GS a
void identity(Machine &, const Frame &);              // GS I
void readParameter(Machine &, const Frame &);         // GS g 4
void writeParameter(Machine &, const Frame &);        // GS g 8
Extent writeParameterSize(const Command &, const Machine &, const std::uint8_t *, std::size_t, bool);

// Code pages and character sets (code_pages.cpp)
void codePage(Machine &, const Frame &);          // ESC t
void internationalSet(Machine &, const Frame &);  // ESC R
void kanjiOn(Machine &, const Frame &);           // FS &
void kanjiOff(Machine &, const Frame &);          // FS .

// The customer display (display.cpp)
void selectPeripheral(Machine &, const Frame &); // ESC =
// Bytes for the display while it is selected.
void displayBytes(Machine &, const std::uint8_t *p, std::size_t n);
// The display's bytes not yet recorded, as one `customer_display` event.
void recordDisplay(Machine &);

} // namespace handlers
} // namespace vp
