// The command table: every command the virtual printer reads, one row each. To add a command,
// add its row here (name, prefix, shape, limits, handler) and its handler in handlers/; the
// framer, the README's list and the tests that walk the table pick it up.
#include "handlers/handlers.h"

#include <algorithm>
#include <vector>

namespace vp {

namespace {

namespace h = handlers;

constexpr std::uint8_t HT = 0x09, LF = 0x0a, FF = 0x0c, CR = 0x0d, CAN = 0x18;
constexpr std::uint8_t DLE = 0x10, ESC = 0x1b, FS = 0x1c, GS = 0x1d;

// Lets a row write its prefix as a braced list of characters and byte constants, three at most.
// `length` counts the values, which sets a real zero apart from the unused bytes, also zero. An
// empty list gives length 0, as the control byte row needs to stand at the root of the framer's
// tree.
struct Prefix {
    std::uint8_t bytes[3] = {0, 0, 0};
    std::uint8_t length = 0;
    Prefix(std::initializer_list<int> b) {
        for (int v : b)
            bytes[length++] = std::uint8_t(v);
    }
};

// The part shared by the helpers below. `sized`, `check` and `stream` stay null here and are
// filled in by the helper whose shape uses them; the framer calls `sized` without a null test, so
// a Sized row has to set it. The two texts are kept as pointers and must live as long as the
// table, as string literals do.
Command row(const char *name, Prefix p, Shape shape, std::uint16_t size, std::uint32_t limit, Handler handle,
            const char *does) {
    Command c{};
    c.name = name;
    for (int i = 0; i < 3; ++i)
        c.prefix[i] = p.bytes[i];
    c.prefixLength = p.length;
    c.shape = shape;
    c.size = size;
    c.limit = limit;
    c.handle = handle;
    c.does = does;
    return c;
}

// `size` bytes in all.
Command fixed(const char *name, Prefix p, std::uint16_t size, Handler handle, const char *does) {
    // `size` counts the prefix too: ESC W is 10, its 2 prefix bytes and 8 of parameters. One too
    // few would leave a parameter byte to be read as text or as the next command; one too many
    // would swallow the next command's first byte.
    return row(name, p, Shape::Fixed, size, 0, handle, does);
}
// A header of `size` bytes ending in a 16-bit length of the data that follows.
Command length16(const char *name, Prefix p, std::uint16_t size, Handler handle, const char *does) {
    // The header takes in the prefix and the length field. GS ( L has 5 bytes, 3 of prefix and 2
    // of length; FS ( also has 5, as one function byte stands between its 2-byte prefix and the
    // length. With no check set, each length from 0 to 65535 is accepted and its data gathered
    // whole before the handler runs.
    return row(name, p, Shape::Length16, size, 0, handle, does);
}
// The same with a 32-bit length, refused by `check` beyond `limit`.
Command length32(const char *name, Prefix p, std::uint32_t limit, CheckFn check, Handler handle,
                 const char *does) {
    // The length field follows the prefix at once, so the header size comes from it: 3 + 4 = 7 for
    // GS 8 L, whose limit 4u << 20 is 4194304 bytes.
    Command c = row(name, p, Shape::Length32, std::uint16_t(p.length + 4), limit, handle, does);
    // The framer does not compare `limit` itself, so the check has to. It runs as soon as the
    // header is there; a refused command's data is then passed over in pieces and not gathered in
    // the buffer.
    c.check = check;
    return c;
}
// A header of `size` bytes, then data up to a NUL within `limit` bytes.
Command nulTerminated(const char *name, Prefix p, std::uint16_t size, std::uint32_t limit, Handler handle,
                      const char *does) {
    // The limit leaves out the NUL. ESC D, with 2 and 32, is at most 35 bytes with its NUL; if the
    // 33 bytes after the header hold none, the command is cut at 34 and the next byte is read as
    // something new.
    return row(name, p, Shape::NulTerminated, size, limit, handle, does);
}
// Sized by `fn` from its bytes.
Command sized(const char *name, Prefix p, std::uint32_t limit, SizeFn fn, Handler handle, const char *does) {
    // Size 0, because the framer does not read it for this shape. `fn` is called with the prefix
    // present but maybe nothing more, and again from the start when the bytes it asked for have
    // come, so it must not look beyond `n`. The limit too is left to `fn` and the handler, which
    // get it through the row.
    Command c = row(name, p, Shape::Sized, 0, limit, handle, does);
    c.sized = fn;
    return c;
}
Command streamed(const char *name, Prefix p, std::uint16_t size, const Stream &stream, Handler handle,
                 const char *does) {
    // `size` is the header alone: 3 for FS q, the prefix and one byte. After the handler has had
    // it, the framer asks `stream` what comes next. Its address is kept, so the object passed in
    // must outlive the table.
    Command c = row(name, p, Shape::Streamed, size, 0, handle, does);
    c.stream = &stream;
    return c;
}

// Built on the first call and constant from then on. The framer's index and each Frame point at
// these rows, so the vector must not grow or be reordered once it is handed round.
const std::vector<Command> &table() {
    // No prefix here may repeat another or be the beginning of a longer one, because the framer's
    // lookup stops at the first row it meets. So GS v has no row beside GS v 0, and FS ( takes its
    // function byte as part of the header. The order of the rows means nothing to the framer.
    static const std::vector<Command> rows = {
        // Text and its style
        fixed("ESC !", {ESC, '!'}, 3, h::printMode, "print mode: font, emphasis, double height and width, underline"),
        fixed("ESC SP", {ESC, ' '}, 3, h::rightSpacing, "right-side character spacing"),
        fixed("ESC -", {ESC, '-'}, 3, h::underline, "underline 0..2 dots"),
        fixed("ESC E", {ESC, 'E'}, 3, h::emphasis, "emphasis on/off"),
        fixed("ESC G", {ESC, 'G'}, 3, h::emphasis, "double strike on/off (drawn as emphasis)"),
        fixed("ESC M", {ESC, 'M'}, 3, h::font, "font A or B"),
        fixed("ESC V", {ESC, 'V'}, 3, h::rotate, "90-degree rotation on/off"),
        fixed("ESC {", {ESC, '{'}, 3, h::upsideDown, "upside-down printing on/off"),
        fixed("GS !", {GS, '!'}, 3, h::characterSize, "character size 1..8 times wide and high"),
        fixed("GS B", {GS, 'B'}, 3, h::reverse, "white on black on/off"),
        sized("ESC &", {ESC, '&'}, 0, h::userCharactersSize, h::userCharacters,
              "user-defined characters: read, not kept"),
        // Code pages and character sets
        fixed("ESC t", {ESC, 't'}, 3, h::codePage, "code page from the kit's list"),
        fixed("ESC R", {ESC, 'R'}, 3, h::internationalSet, "international character set 0..15"),
        fixed("FS &", {FS, '&'}, 2, h::kanjiOn, "kanji mode on (recorded)"),
        fixed("FS .", {FS, '.'}, 2, h::kanjiOff, "kanji mode off (recorded)"),
        fixed("FS !", {FS, '!'}, 3, h::nothing, "kanji print mode: read, nothing to do"),
        fixed("FS -", {FS, '-'}, 3, h::nothing, "kanji underline: read, nothing to do"),
        fixed("FS C", {FS, 'C'}, 3, h::nothing, "kanji code system: read, nothing to do"),
        fixed("FS W", {FS, 'W'}, 3, h::nothing, "kanji quadruple size: read, nothing to do"),
        fixed("FS S", {FS, 'S'}, 4, h::nothing, "kanji spacing: read, nothing to do"),
        fixed("FS 2", {FS, '2'}, 76, h::nothing, "user-defined kanji: read, not kept"),
        // Paper, position and cut
        fixed("HT", {HT}, 1, h::horizontalTab, "to the next tab position"),
        fixed("LF", {LF}, 1, h::lineFeed, "print the line and feed"),
        fixed("FF", {FF}, 1, h::formFeed, "page mode: print the page and return; standard mode: as LF"),
        fixed("CR", {CR}, 1, h::nothing, "nothing (no automatic line feed)"),
        fixed("ESC $", {ESC, '$'}, 4, h::absolutePosition, "absolute horizontal position"),
        fixed("ESC \\", {ESC, '\\'}, 4, h::relativePosition, "relative horizontal position"),
        nulTerminated("ESC D", {ESC, 'D'}, 2, 32, h::tabPositions, "tab positions, NUL-terminated"),
        fixed("ESC 2", {ESC, '2'}, 2, h::defaultSpacing, "line spacing 30 dots"),
        fixed("ESC 3", {ESC, '3'}, 3, h::lineSpacing, "line spacing n dots"),
        fixed("ESC J", {ESC, 'J'}, 3, h::feedDots, "print and feed n dots"),
        fixed("ESC d", {ESC, 'd'}, 3, h::feedLines, "print and feed n lines"),
        fixed("ESC e", {ESC, 'e'}, 3, h::reverseFeed, "reverse feed: recorded, not carried out"),
        fixed("ESC a", {ESC, 'a'}, 3, h::justify, "left, centre or right"),
        fixed("GS L", {GS, 'L'}, 4, h::leftMargin, "left margin"),
        fixed("GS W", {GS, 'W'}, 4, h::areaWidth, "print area width"),
        fixed("ESC i", {ESC, 'i'}, 2, h::cutFull, "full cut"),
        fixed("ESC m", {ESC, 'm'}, 2, h::cutPartial, "partial cut"),
        sized("GS V", {GS, 'V'}, 0, h::cutSize, h::cutPaper, "cut, with a feed first (m 65/66, 97/98, 103/104)"),
        fixed("ESC @", {ESC, '@'}, 2, h::reset, "initialise the settings"),
        fixed("ESC c", {ESC, 'c'}, 4, h::nothing, "paper sensors and panel keys: read, nothing to do"),
        fixed("ESC r", {ESC, 'r'}, 3, h::nothing, "print colour: read, nothing to do"),
        fixed("ESC %", {ESC, '%'}, 3, h::nothing, "user-defined character set on/off: read, nothing to do"),
        fixed("ESC ?", {ESC, '?'}, 3, h::nothing, "cancel a user-defined character: read, nothing to do"),
        fixed("GS P", {GS, 'P'}, 4, h::nothing, "motion units: read, nothing to do"),
        fixed("GS T", {GS, 'T'}, 3, h::nothing, "print position to the line start: read, nothing to do"),
        fixed("GS b", {GS, 'b'}, 3, h::nothing, "smoothing: read, nothing to do"),
        fixed("GS ^", {GS, '^'}, 5, h::nothing, "execute a macro: read, nothing to do"),
        fixed("GS :", {GS, ':'}, 2, h::nothing, "macro definition start/end: read, nothing to do"),
        // Page mode
        fixed("ESC L", {ESC, 'L'}, 2, h::enterPageMode, "page mode"),
        fixed("ESC S", {ESC, 'S'}, 2, h::leavePageMode, "standard mode (the page is dropped)"),
        fixed("ESC FF", {ESC, FF}, 2, h::printPage, "print the page, stay in page mode"),
        fixed("CAN", {CAN}, 1, h::cancelPage, "clear the page"),
        fixed("ESC W", {ESC, 'W'}, 10, h::pageArea, "page area (clipped to the paper and 3300 dots)"),
        fixed("ESC T", {ESC, 'T'}, 3, h::pageDirection, "print direction 0..3"),
        fixed("GS $", {GS, '$'}, 4, h::pageAbsoluteY, "absolute vertical position in the page"),
        fixed("GS \\", {GS, '\\'}, 4, h::pageRelativeY, "relative vertical position in the page"),
        // Images
        sized("ESC *", {ESC, '*'}, 0, h::bitImageSize, h::bitImage,
              "bit image, 8 or 24 dots high, up to the paper width"),
        sized("GS v 0", {GS, 'v', '0'}, 8192, h::rasterImageSize, h::rasterImage,
              "raster image, up to the paper width and 8192 rows"),
        length16("GS ( L", {GS, '(', 'L'}, 5, h::graphics, "graphics: store (function 112) and print (50)"),
        length32("GS 8 L", {GS, '8', 'L'}, 4u << 20, h::graphicsLongCheck, h::graphicsLong,
                 "graphics with a 32-bit length, up to 4 MiB"),
        sized("GS *", {GS, '*'}, 0, h::downloadedImageSize, h::downloadedImage,
              "downloaded bit image: refused, its data passed over"),
        // Barcodes and 2D symbols
        fixed("GS h", {GS, 'h'}, 3, h::barHeight, "barcode height 1..255 dots"),
        fixed("GS w", {GS, 'w'}, 3, h::barWidth, "barcode module width 1..6 dots"),
        fixed("GS H", {GS, 'H'}, 3, h::hriPosition, "human readable text: none, above, below, both"),
        fixed("GS f", {GS, 'f'}, 3, h::hriFont, "human readable text font"),
        sized("GS k", {GS, 'k'}, 255, h::barcodeSize, h::barcode,
              "barcode: m 0..6 NUL-terminated within 255 bytes, m 65..79 with a length"),
        sized("GS ( k", {GS, '(', 'k'}, 7089, h::symbolSize, h::symbol,
              "QR code and PDF417: settings, store (up to 7089 bytes), print"),
        // NV bit images
        streamed("FS q", {FS, 'q'}, 3, h::nvDefinitionStream, h::defineNvImages,
                 "define the NV bit images: up to 1023 x 288 units each, the NV capacity in all"),
        fixed("FS p", {FS, 'p'}, 4, h::printNvImage, "print NV bit image n, normal or double size"),
        // Status, identity, parameters and the drawer
        fixed("DLE EOT", {DLE, 0x04}, 3, h::realTimeStatusRequest, "real-time status 1..4"),
        fixed("DLE ENQ", {DLE, 0x05}, 3, h::nothing, "real-time request: read, nothing to do"),
        fixed("DLE DC4 1", {DLE, 0x14, 1}, 5, h::realTimePulse, "real-time drawer pulse"),
        fixed("DLE DC4 2", {DLE, 0x14, 2}, 5, h::nothing, "power off: read, nothing to do"),
        fixed("DLE DC4 7", {DLE, 0x14, 7}, 4, h::nothing, "status transmission: read, nothing to do"),
        fixed("DLE DC4 8", {DLE, 0x14, 8}, 10, h::nothing, "buffer clear: read, nothing to do"),
        fixed("ESC p", {ESC, 'p'}, 5, h::drawerPulse, "drawer kick on pin 2 or 5"),
        fixed("ESC u", {ESC, 'u'}, 3, h::drawerStatus, "drawer connector status"),
        fixed("ESC v", {ESC, 'v'}, 2, h::paperSensorStatus, "paper sensor status"),
        fixed("GS r", {GS, 'r'}, 3, h::statusRequest, "paper (1) or drawer (2) status"),
        fixed("GS a", {GS, 'a'}, 3, h::statusBack, "automatic status back on/off"),
        fixed("GS I", {GS, 'I'}, 3, h::identity, "printer ID 1..3, 49..51 and texts 65..68"),
        fixed("GS /", {GS, '/'}, 3, h::nothing, "print a downloaded image: read, nothing kept to print"),
        fixed("GS g 0", {GS, 'g', '0'}, 6, h::nothing, "initialise a maintenance counter: read, nothing to do"),
        fixed("GS g 2", {GS, 'g', '2'}, 6, h::nothing, "send a maintenance counter: read, nothing to do"),
        fixed("GS g 4", {GS, 'g', '4'}, 4, h::readParameter, "send parameter n (its value and a NUL)"),
        sized("GS g 8", {GS, 'g', '8'}, 59, h::writeParameterSize, h::writeParameter,
              "write parameter n: the printable bytes that follow, up to 59"),
        // The customer display
        fixed("ESC =", {ESC, '='}, 3, h::selectPeripheral, "the printer (odd) or the customer display (even)"),
        // Settings and maintenance functions with a length: read, nothing to print
        length16("GS ( A", {GS, '(', 'A'}, 5, h::nothing, "test print: read, nothing to do"),
        length16("GS ( C", {GS, '(', 'C'}, 5, h::nothing, "user memory: read, nothing to do"),
        length16("GS ( D", {GS, '(', 'D'}, 5, h::nothing, "real-time command switches: read, nothing to do"),
        length16("GS ( E", {GS, '(', 'E'}, 5, h::nothing, "user setup: read, nothing to do"),
        length16("GS ( H", {GS, '(', 'H'}, 5, h::nothing, "process ID response: read, nothing to do"),
        length16("GS ( K", {GS, '(', 'K'}, 5, h::nothing, "print control: read, nothing to do"),
        length16("GS ( M", {GS, '(', 'M'}, 5, h::nothing, "customised values: read, nothing to do"),
        length16("GS ( N", {GS, '(', 'N'}, 5, h::nothing, "character effects: read, nothing to do"),
        length16("GS ( P", {GS, '(', 'P'}, 5, h::nothing, "page mode setting: read, nothing to do"),
        length16("GS ( Q", {GS, '(', 'Q'}, 5, h::nothing, "graphics drawing: read, nothing to do"),
        length16("GS ( z", {GS, '(', 'z'}, 5, h::nothing, "data processing setting: read, nothing to do"),
        length16("FS (", {FS, '('}, 5, h::nothing, "any FS ( function: read, nothing to do"),
    };
    return rows;
}

// Each prefix is a path in the framer's tree, and the row catches a next byte that has no entry
// there. Size is what gets consumed: ESC 01 takes both bytes, while after DLE only the DLE goes
// and the byte behind it is read afresh, so a printable one still prints.
const std::vector<Command> &unknowns() {
    // Each start of a longer prefix in table() needs a row here. Without one, lookup returns
    // nullptr for an unknown byte, which the framer takes as a call for more input, and it would
    // go on waiting.
    static const std::vector<Command> rows = {
        fixed("control byte", {}, 1, h::unknownCommand, "a control byte that is no command (NUL is passed over)"),
        fixed("ESC x", {ESC}, 2, h::unknownCommand, "ESC and an unknown byte"),
        fixed("GS x", {GS}, 2, h::unknownCommand, "GS and an unknown byte"),
        fixed("FS x", {FS}, 2, h::unknownCommand, "FS and an unknown byte"),
        fixed("DLE x", {DLE}, 1, h::unknownCommand, "DLE before an unknown byte: the DLE alone"),
        fixed("DLE DC4 x", {DLE, 0x14}, 3, h::unknownCommand, "an unknown DLE DC4 function"),
        fixed("GS 8 x", {GS, '8'}, 3, h::unknownCommand, "GS 8 and an unknown byte"),
        fixed("GS g x", {GS, 'g'}, 3, h::unknownCommand, "GS g and an unknown byte"),
        fixed("GS v x", {GS, 'v'}, 3, h::unknownCommand, "GS v and an unknown byte"),
        length16("GS ( x", {GS, '('}, 5, h::unknownCommand, "an unknown GS ( function: its data passed over"),
    };
    return rows;
}

} // namespace

// The span views a static vector, so it and the row addresses stay valid until the program ends.
std::span<const Command> commandTable() {
    return table();
}

std::span<const Command> unknownTable() {
    return unknowns();
}

namespace handlers {

// Rows with this handler still matter for their size, by which the framer consumes the parameters.
// Without the GS P row, 1D 50 50 50 would fall to GS x, which takes 2 bytes, and the other two
// would print as PP.
void nothing(Machine &, const Frame &) {}

void unknownCommand(Machine &m, const Frame &f) {
    // Only the control byte and DLE rows give frames of size 1, so this lets a lone NUL pass; ESC
    // NUL is a frame of two bytes and is reported.
    if (f.size == 1 && f.p[0] == 0)
        return; // NUL: padding
    // The prefix and the byte after it, as far as the frame has them: DLE gives min(1, 2) = 1, ESC
    // x gives 2, and GS ( x gives 3 of its 5 or more, so the length and the data stay out of the
    // report.
    m.unknown(f.p, std::min<std::size_t>(f.size, std::size_t(f.row.prefixLength) + 1));
}

} // namespace handlers

} // namespace vp
