#pragma once
// The printer that commands act on: its settings (a plain state that handlers change), its
// paper (placed through the layout) and its ways out (events, replies, pages, NV definitions).
#include "draw/cells.h"
#include "interpreter.h"
#include "transcript.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vp {

// An FS q definition being received.
struct NvDefinition {
    std::uint64_t start = 0; // offset of the FS q
    int count = 0;
    int index = 0;               // images whose header was read
    std::uint64_t remaining = 0; // data bytes of the current image still to come
    std::size_t total = 0;
    bool refused = false;
    std::string reason;
    std::vector<NvImage> images;
};

// Everything a command can change. ESC @ resets the settings from `style` to `pdf`; the rest
// (status, stored data, NV images, parameters) survive it.
struct PrinterState {
    TextStyle style;
    int codePage = 0;
    CharTable chars;
    int intl = 0; // ESC R
    bool kanji = false;
    std::vector<int> tabs;
    // Barcodes
    int barHeight = 162;
    int barWidth = 3;
    int hriPosition = 0;
    CellFont hriFont = CellFont::A;
    // 2D symbols
    QrSettings qr;
    Pdf417Settings pdf;

    std::string qrData;
    std::string pdfData;
    // Raster graphics stored by GS ( L / GS 8 L function 112
    Dots graphics;
    int graphicsSx = 1, graphicsSy = 1;
    // The customer display (ESC = 2): its bytes wait here until the printer is selected again.
    bool display = false;
    std::vector<std::uint8_t> displayBytes;
    PrinterStatus status;
    int asb = 0;                                                              // GS a mask
    std::vector<std::string> parameters = std::vector<std::string>(256, "0"); // GS g 4 / GS g 8
    std::vector<NvImage> nv;
    std::unique_ptr<NvDefinition> fsq; // FS q being received
    // Buffers of the images a definition replaced, reused by the next definition: a printer that
    // is given its logos again does not ask the system for new memory each time.
    std::vector<std::vector<std::uint8_t>> spare;
};

class Machine {
public:
    Machine(const PrinterConfig &config, GlyphCache &glyphs, EventSink &events, PrinterOutputs outputs);

    const PrinterConfig config;
    GlyphCache &glyphs;
    EventSink &events;
    const PrinterOutputs out;
    Layout layout;
    PrinterState state;
    std::uint64_t cmdStart = 0; // stream offset of the command being carried out

    // ESC @ without the bytes.
    void reset();

    // Events of the command being carried out.
    void ignored(const char *command, int value);
    void refused(const char *command, const std::string &why);
    void unknown(const std::uint8_t *p, std::size_t len);

    // Bytes for the host, recorded as a `reply` event.
    void reply(const std::vector<std::uint8_t> &bytes);
    void reply(std::initializer_list<std::uint8_t> bytes) { reply(std::vector<std::uint8_t>(bytes)); }
    std::vector<std::uint8_t> statusBackBytes() const;

    // Paper.
    void lineFeed(int feed = -1) { layout.printLine(feed); }
    // A printed image placed on a line of its own (following ESC a); a non-zero `tag` records
    // where it lands (see PageRecorder).
    void printImage(Dots image, int tag = 0);
    // Prints the line under way, feeds `feedDots` and ends the page.
    void cut(const std::string &how, int feedDots);
    // The paper since the last cut as a page ("full", "partial", "end", "limit"). With
    // `keepFeed`, paper without ink stays for the next job instead.
    void emitPage(const std::string &how, bool keepFeed = false);

    // What the page says: characters and symbols are tagged as they are placed.
    PageRecorder record;
    std::string pageText; // of the page handed out last

private:
    int m_pages = 0;
    Dots m_pageView; // the page handed out, its buffer kept for the next
};

} // namespace vp
