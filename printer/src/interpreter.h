#pragma once
// The virtual printer's reading of an ESC/POS byte stream: commands in, printed paper, events and
// replies out. Bytes may arrive in pieces of any size; a command split between pieces waits for
// its rest. Sizes beyond the paper or the printer's limits are refused before anything is
// allocated for them, and their data is passed over.
//
// Inside, three steps: the framer (commands/framer.h) cuts the bytes into whole commands by the
// command table (commands/table.cpp), a handler per command (handlers/) changes the printer's
// state or places ink through the layout, and the drawing helpers (draw/) make the dots.
#include "charsets.h"
#include "draw/dots.h"
#include "draw/glyphs.h"
#include "draw/symbols.h"
#include "events.h"
#include "layout.h"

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

class Machine;
class Framer;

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
    // cut becomes a page; a command still waiting for bytes keeps waiting, except a parameter
    // value (GS g 8), which the end of the job ends. Paper only fed since the last cut stays for
    // the next job, as it does between the files of one rendering.
    void flushPage();
    // The text of the page being handed out, line by line (valid during the page callback).
    const std::string &pageText() const;
    // ESC @ without the bytes: what a restart leaves.
    void reset();

    // The printer's state changed: with automatic status back on, the host hears of it.
    void setStatus(const PrinterStatus &status);
    const PrinterStatus &status() const;
    bool statusBackOn() const;
    // The status bytes as the printer sends them.
    std::vector<std::uint8_t> asbBytes() const;
    std::uint8_t realTimeStatus(int n) const; // DLE EOT n

    const std::vector<NvImage> &nvImages() const;
    void setNvImages(std::vector<NvImage> images);
    std::uint64_t offset() const;
    const Layout &layout() const;

private:
    std::unique_ptr<Machine> m_machine;
    std::unique_ptr<Framer> m_framer;
};

} // namespace vp
