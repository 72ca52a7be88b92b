// NV bit images: FS q defines them all at once (a header, then each image's size and data as
// it streams in), FS p prints one.
#include "draw/unpack.h"
#include "handlers.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vp {

// The printer reads an NV image's bytes by itself, apart from the library's and the window's
// reading of the same FS q block on purpose: a page printed here is an independent check of
// what the kit sent.
Dots nvImageDots(const NvImage &image) {
    return unpackColumns(image.data.data(), image.widthBytes * 8, image.heightBytes);
}

namespace handlers {

namespace {

constexpr int maxNvWidthBytes = 1023; // FS q: X
constexpr int maxNvHeightBytes = 288; // FS q: Y

// Copies image data past the processor's caches: a definition of many images is written once
// and read again only when one is printed, so non-temporal stores spare reading each
// destination line before it is overwritten.
void copyStreaming(std::uint8_t *to, const std::uint8_t *from, std::size_t n) {
#if defined(__SSE2__)
    while (n && (reinterpret_cast<std::uintptr_t>(to) & 15)) {
        *to++ = *from++;
        --n;
    }
    for (; n >= 64; n -= 64, to += 64, from += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 48));
        _mm_stream_si128(reinterpret_cast<__m128i *>(to), a);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i *>(to + 48), d);
    }
    _mm_sfence();
#endif
    std::memcpy(to, from, n);
}

// The header xL xH yL yH of the next image: kept when it fits the limits and the memory left,
// otherwise the whole definition is refused (its data is still read).
void imageHeader(Machine &m, NvDefinition &d, const std::uint8_t *p) {
    const int x = u16(p), y = u16(p + 2);
    const std::uint64_t bytes = std::uint64_t(x) * std::uint64_t(y) * 8;
    ++d.index;
    d.remaining = bytes;
    if (d.refused)
        return;
    std::vector<std::vector<std::uint8_t>> &spare = m.state.spare;
    if (x > maxNvWidthBytes || y > maxNvHeightBytes) {
        d.refused = true;
        d.reason = "image " + std::to_string(d.index) + " of " + std::to_string(x * 8) + "x" +
                   std::to_string(y * 8) + " dots is beyond the printer's limits";
    } else if (d.total + bytes > m.config.nvCapacity) {
        d.refused = true;
        d.reason = "the images need more than the " + std::to_string(m.config.nvCapacity) + " bytes of NV memory";
    } else {
        d.total += std::size_t(bytes);
        NvImage img;
        img.widthBytes = x;
        img.heightBytes = y;
        // The image's data is sized at once and filled from the front; a buffer of a replaced
        // image keeps its bytes, which are all overwritten, so that only growth costs a fill.
        if (!spare.empty()) {
            img.data = std::move(spare.back());
            spare.pop_back();
        }
        img.data.resize(std::size_t(bytes));
        d.images.push_back(std::move(img));
    }
    if (d.refused) {
        for (auto &img : d.images)
            spare.push_back(std::move(img.data));
        d.images.clear();
    }
}

// The last image's data arrived: the images replace those defined before, or nothing changes.
void complete(Machine &m, NvDefinition &d) {
    PrinterState &s = m.state;
    if (d.refused) {
        m.events.emit("nv_define_refused",
                      {{"count", (long long)d.count}, {"reason", d.reason}, {"offset", (long long)d.start}});
    } else {
        std::vector<long long> sizes;
        for (const auto &img : d.images) {
            sizes.push_back(img.widthBytes * 8);
            sizes.push_back(img.heightBytes * 8);
        }
        m.events.emit("nv_define", {{"count", (long long)d.count},
                                    {"sizes", sizes},
                                    {"bytes", (long long)d.total},
                                    {"offset", (long long)d.start}});
        s.spare.clear();
        for (auto &img : s.nv)
            s.spare.push_back(std::move(img.data));
        s.nv = std::move(d.images);
        if (m.out.nvDefined)
            m.out.nvDefined(s.nv);
    }
    s.fsq.reset();
}

StreamStep nextPart(const Machine &m) {
    const NvDefinition *d = m.state.fsq.get();
    if (!d)
        return {};
    if (d->remaining)
        return {0, d->remaining};
    return {4, 0};
}

void take(Machine &m, const std::uint8_t *p, std::size_t n) {
    NvDefinition &d = *m.state.fsq;
    if (d.remaining) {
        if (!d.refused) {
            auto &data = d.images.back().data;
            copyStreaming(data.data() + (data.size() - d.remaining), p, n);
        }
        d.remaining -= n;
    } else {
        imageHeader(m, d, p);
    }
    if (d.remaining == 0 && d.index == d.count)
        complete(m, d);
}

void cutOff(Machine &m, std::uint64_t offset) {
    m.events.emit("nv_define_refused",
                  {{"offset", (long long)offset}, {"reason", std::string("the definition ends before its data")}});
    m.state.fsq.reset();
}

} // namespace

const Stream nvDefinitionStream{nextPart, take, cutOff};

// FS q n: n images follow, each xL xH yL yH and 8 * x * y bytes.
void defineNvImages(Machine &m, const Frame &f) {
    if (f.p[2] == 0) {
        m.ignored(f.row.name, 0);
        return;
    }
    m.state.fsq = std::make_unique<NvDefinition>();
    m.state.fsq->start = m.cmdStart;
    m.state.fsq->count = f.p[2];
}

// FS p n m: image n at double width (m 1), double height (2) or both (3).
void printNvImage(Machine &m, const Frame &f) {
    const int mode = digitParam(f.p[3], 3);
    if (mode < 0) {
        m.ignored(f.row.name, f.p[3]);
        return;
    }
    const int n = f.p[2];
    const std::vector<NvImage> &nv = m.state.nv;
    if (n < 1 || n > int(nv.size())) {
        m.refused(f.row.name, "NV bit image " + std::to_string(n) + " is not defined (" + std::to_string(nv.size()) +
                                  " defined)");
        return;
    }
    const NvImage &img = nv[std::size_t(n - 1)];
    if (img.widthBytes == 0 || img.heightBytes == 0)
        return;
    const int sx = (mode & 1) ? 2 : 1, sy = (mode & 2) ? 2 : 1;
    if (img.widthBytes * 8 * sx > m.config.paperDots) {
        m.refused(f.row.name, "NV bit image " + std::to_string(n) + " is wider than the paper at this size");
        return;
    }
    m.printImage(scaled(nvImageDots(img), sx, sy));
}

} // namespace handlers
} // namespace vp
