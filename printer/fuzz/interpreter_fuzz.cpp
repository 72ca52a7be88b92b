// Fuzz target: any bytes through the printer, fed in two pieces (the split point taken from the
// first byte), with a small page limit so long feeds stay cheap. Nothing may crash, leak or
// read out of bounds, and every page handed out must have the paper's width.
#include "interpreter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static vp::GlyphCache glyphs;
    vp::EventSink events;
    vp::PrinterConfig config;
    config.paperDots = size && (data[0] & 1) ? 384 : 576;
    config.maxPageRows = 4096;
    vp::PrinterOutputs out;
    out.page = [&](const vp::Dots &page, const std::string &) {
        if (page.width != config.paperDots || page.height <= 0 || page.height > config.maxPageRows)
            std::abort();
    };
    vp::Interpreter printer(config, glyphs, events, out);
    const std::size_t split = size ? std::size_t(data[0]) * size / 256 : 0;
    printer.feed(data, split);
    printer.feed(data + split, size - split);
    printer.finish();
    return 0;
}
