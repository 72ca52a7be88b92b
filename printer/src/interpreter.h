#pragma once
// The virtual printer's reading of an ESC/POS byte stream: commands in, printed paper, events and
// replies out. Bytes may arrive in pieces of any size; a command split between pieces waits for
// its rest. Sizes beyond the paper or the printer's limits are refused before anything is
// allocated for them, and their data is passed over.
#include "charsets.h"
#include "dots.h"
#include "events.h"
#include "glyphs.h"
#include "layout.h"
#include "symbols.h"
#include "transcript.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vp {

// What the simulated printer reports about itself (GS I) and its state (DLE EOT, GS r, GS a).
struct PrinterIdentity {
    std::string maker = "Dravonix";
    std::string model = "QZ4100";
    std::string firmware = "1.00 VP";
    std::string serial = "VP0000001";
    int modelId = 0x20;
    int typeId = 0x02;
    int versionId = 0x01;
};

struct PrinterStatus {
    bool paperNearEnd = false;
    bool paperEnd = false;
    bool coverOpen = false;
    bool drawerOpen = false;
    bool offline = false; // by the operator; cover open and paper end take it offline too
    bool operator==(const PrinterStatus &) const = default;
};

struct PrinterConfig {
    PrinterIdentity identity;
    int paperDots = 576;                 // 384, 512 or 576
    std::size_t nvCapacity = 256 * 1024; // bytes of NV bit image data
    int maxPageRows = 65536;             // paper between two cuts before the printer cuts by itself
    CodePageNumbering codePages = CodePageNumbering::Kit; // how ESC t numbers its code pages
};

// One NV bit image as defined: 8*X dots wide, 8*Y dots high, its data column by column (Y bytes
// a column, top dot in the most significant bit, 1 prints black).
struct NvImage {
    int widthBytes = 0;             // X
    int heightBytes = 0;            // Y
    std::vector<std::uint8_t> data; // 8 * X * Y bytes
};
// The dots of an NV bit image.
Dots nvImageDots(const NvImage &image);

// What the printer hands out: a finished page and why it ended ("full", "partial", "end",
// "limit"), and reply bytes for the host.
struct PrinterOutputs {
    std::function<void(const Dots &page, const std::string &cut)> page; // valid during the call
    std::function<void(const std::uint8_t *data, std::size_t size)> reply;
    // The NV bit images were replaced by a definition.
    std::function<void(const std::vector<NvImage> &images)> nvDefined;
};

class Interpreter {
public:
    Interpreter(const PrinterConfig &config, GlyphCache &glyphs, EventSink &events, PrinterOutputs outputs);
    ~Interpreter();

    void feed(const std::uint8_t *data, std::size_t size);
    // End of the input: a command still waiting for bytes is recorded as cut off, and the paper
    // printed since the last cut becomes a page. With `keepFeed` (the end of one live job) paper
    // only fed since the last cut stays for the next job.
    void finish(bool keepFeed = false);
    // The end of one job (a connection closed, a quiet line): the paper printed since the last
    // cut becomes a page; a command still waiting for bytes keeps waiting. Paper only fed since
    // the last cut stays for the next job, as it does between the files of one rendering.
    void flushPage() { emitPage("end", true); }
    // The text of the page being handed out, line by line (valid during the page callback).
    const std::string &pageText() const { return m_pageText; }
    // ESC @ without the bytes: what a restart leaves.
    void reset();

    // The printer's state changed: with automatic status back on, the host hears of it.
    void setStatus(const PrinterStatus &status);
    const PrinterStatus &status() const { return m_status; }
    bool statusBackOn() const { return m_asb != 0; }
    // The status bytes as the printer sends them.
    std::vector<std::uint8_t> asbBytes() const;
    std::uint8_t realTimeStatus(int n) const; // DLE EOT n

    const std::vector<NvImage> &nvImages() const { return m_nv; }
    void setNvImages(std::vector<NvImage> images) { m_nv = std::move(images); }
    std::uint64_t offset() const { return m_offset; }
    const Layout &layout() const { return m_layout; }

private:
    struct Style {
        CellFont font = CellFont::A;
        bool bold = false;
        int underline = 0; // dots
        int sx = 1, sy = 1;
        bool reverse = false;
        bool rotate90 = false;
        int rightSpacing = 0;
    };

    std::size_t process(const std::uint8_t *p, std::size_t n, bool atEnd);
    std::size_t command(const std::uint8_t *p, std::size_t n);
    std::size_t escCommand(const std::uint8_t *p, std::size_t n);
    std::size_t gsCommand(const std::uint8_t *p, std::size_t n);
    std::size_t fsCommand(const std::uint8_t *p, std::size_t n);
    std::size_t dleCommand(const std::uint8_t *p, std::size_t n);
    std::size_t gsParenCommand(const std::uint8_t *p, std::size_t n);
    std::size_t fsqStep(const std::uint8_t *p, std::size_t n);
    std::size_t displayBytes(const std::uint8_t *p, std::size_t n);

    void text(std::uint8_t b);
    void printImage(Dots image, int tag = 0);
    void lineFeed(int feed = -1);
    void cut(const std::string &how, int feedDots);
    void emitPage(const std::string &how, bool keepFeed = false);
    void ignored(const char *command, int value);
    void refused(const char *command, const std::string &why);
    void unknown(const std::uint8_t *p, std::size_t len);
    void skipData(std::uint64_t count);

    void rasterImage(const std::uint8_t *p, int widthBytes, int height, int sx, int sy);
    void bitImage(int mode, int columns, const std::uint8_t *d);
    void barcode(int system, const std::string &data);
    void qrFunction(int fn, const std::uint8_t *a, std::size_t len);
    void pdfFunction(int fn, const std::uint8_t *a, std::size_t len);
    void graphicsFunction(int fn, const std::uint8_t *a, std::size_t len);
    void nvPrint(int n, int mode);
    void drawerPulse(int pin, int onMs, int offMs);
    void setCodePage(int n);
    void setSize(int n);
    void printMode(int n);
    void pageArea(const std::uint8_t *a);
    void reply(std::initializer_list<std::uint8_t> bytes);
    void replyText(const std::string &text); // "_" text NUL, as GS I 65..69 answer
    void identify(int n);
    std::size_t parameterCommand(const std::uint8_t *p, std::size_t n);

    PrinterConfig m_config;
    GlyphCache &m_glyphs;
    EventSink &m_events;
    PrinterOutputs m_out;
    Layout m_layout;
    Style m_style;

    std::vector<std::uint8_t> m_buf;
    std::uint64_t m_offset = 0;   // stream offset of the next byte not yet consumed
    std::uint64_t m_cmdStart = 0; // offset of the command being read
    std::uint64_t m_skip = 0;     // data bytes of a refused command still to pass over
    bool m_display = false;       // ESC = 2: bytes go to the customer display
    std::vector<std::uint8_t> m_displayBytes;

    // FS q being received.
    struct NvDefinition;
    std::unique_ptr<NvDefinition> m_fsq;
    std::vector<NvImage> m_nv;
    // Buffers of the images a definition replaced, reused by the next definition: a printer that
    // is given its logos again does not ask the system for new memory each time.
    std::vector<std::vector<std::uint8_t>> m_spare;

    int m_codePage = 0;
    CharTable m_chars;
    int m_intl = 0;
    bool m_kanji = false;
    std::vector<int> m_tabs;

    // Barcodes
    int m_barHeight = 162;
    int m_barWidth = 3;
    int m_hriPosition = 0;
    CellFont m_hriFont = CellFont::A;
    // 2D symbols
    QrSettings m_qr;
    std::string m_qrData;
    Pdf417Settings m_pdf;
    std::string m_pdfData;
    // Raster graphics stored by GS ( L / GS 8 L function 112
    Dots m_graphics;
    int m_graphicsSx = 1, m_graphicsSy = 1;

    int m_pages = 0;
    PrinterStatus m_status;
    int m_asb = 0;                                                              // GS a mask
    std::vector<std::string> m_parameters = std::vector<std::string>(256, "0"); // GS g 4 / GS g 8
    Dots m_pageView; // the page handed out, its buffer kept for the next
    PageRecorder m_record;
    std::string m_pageText;
};

} // namespace vp
