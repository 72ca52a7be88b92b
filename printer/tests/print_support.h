#pragma once
// Runs bytes through a virtual printer in memory and keeps what it printed and recorded.
#include "interpreter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vptest {

struct Printed {
    std::vector<vp::Dots> pages;
    std::vector<std::string> texts; // each page's text
    std::vector<std::string> events;
    std::vector<vp::NvImage> nv;

    // Events whose JSON text holds every one of the given pieces.
    int count(std::initializer_list<std::string> pieces) const {
        return int(std::count_if(events.begin(), events.end(), [&](const std::string &e) {
            return std::all_of(pieces.begin(), pieces.end(),
                               [&](const std::string &p) { return e.find(p) != std::string::npos; });
        }));
    }
    std::string all() const {
        std::string s;
        for (const auto &e : events)
            s += e + "\n";
        return s;
    }
};

inline vp::GlyphCache &glyphs() {
    static vp::GlyphCache cache;
    return cache;
}

// `chunk` splits the input into pieces of that many bytes (0: all at once).
inline Printed print(const std::string &bytes, vp::PrinterConfig config = {}, std::size_t chunk = 0,
                     std::vector<vp::NvImage> nv = {}) {
    Printed out;
    vp::EventSink events([&](const std::string &line) { out.events.push_back(line); });
    vp::PrinterOutputs o;
    const vp::Interpreter *printing = nullptr;
    o.page = [&](const vp::Dots &page, const std::string &) {
        out.pages.push_back(page);
        out.texts.push_back(printing->pageText());
    };
    vp::Interpreter printer(config, glyphs(), events, o);
    printing = &printer;
    printer.setNvImages(std::move(nv));
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const std::size_t step = chunk ? chunk : std::max<std::size_t>(bytes.size(), 1);
    for (std::size_t i = 0; i < bytes.size(); i += step)
        printer.feed(p + i, std::min(step, bytes.size() - i));
    printer.finish();
    out.nv = printer.nvImages();
    return out;
}

// Bytes from a list of numbers and texts.
inline std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int c : v)
        s += char(c);
    return s;
}

// The bounding box of the ink on a page: x0, y0, x1, y1 inclusive; all -1 when blank.
struct Box {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};
inline Box inkBox(const vp::Dots &d) {
    Box b;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            if (d.at(x, y)) {
                if (b.x0 < 0 || x < b.x0)
                    b.x0 = x;
                if (b.y0 < 0)
                    b.y0 = y;
                b.x1 = std::max(b.x1, x);
                b.y1 = y;
            }
    return b;
}
inline long long ink(const vp::Dots &d) {
    return std::count(d.data.begin(), d.data.end(), 1);
}

} // namespace vptest
