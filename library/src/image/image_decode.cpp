#include "image/image_decode.h"

#include "bmp/bitmap.h"
#include "bmp/bmp_format.h"
#include "support/log.h"
#include "qz4100.h"
#include "image/row_pipeline.h"

#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace qz::image {
namespace {

// The most a PNG chunk may be long, and the most the chunks kept besides the picture data may
// take in memory: a file that claims more is refused.
constexpr std::size_t kPngChunkLimit = std::size_t(1) << 30;
constexpr std::size_t kPngCacheLimit = std::size_t(8) << 20;

void logRefusal(const char *kind, const char *why) {
    qz::log::printf(" %s refused: %s \n", kind, why);
}

struct SpngFree {
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

Result pngError(int rc) {
    logRefusal("PNG", spng_strerror(rc));
    switch (rc) {
    case SPNG_EMEM:
        return Result::NoMemory;
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
    case SPNG_ECHUNK_LIMITS:
        return Result::TooLarge;
    default:
        return Result::Corrupt;
    }
}

std::uint32_t be32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The file with only the chunks the picture is made of: the critical ones (an unknown critical
// chunk stays, for the decoder to refuse) and tRNS. Text, colour profiles and other ancillary
// chunks say nothing about the dots and are never inflated, however large they claim to grow.
// Chunks are only framed here (length, type, data, CRC), never read; whatever does not frame as
// a whole chunk is kept as it stands for the decoder to judge. A file that has nothing to leave
// out is used as it is (most logos): the copy goes to `kept` only from the first chunk left out.
struct ByteSpan {
    const std::uint8_t *data;
    std::size_t size;
};

ByteSpan pictureChunks(const std::uint8_t *data, std::size_t size, std::vector<std::uint8_t> &kept) {
    bool copying = false;
    std::size_t pos = 8;
    while (size - pos >= 12) {
        const std::uint64_t length = be32(data + pos), whole = 12 + length;
        if (whole > size - pos)
            break;
        const std::uint8_t *type = data + pos + 4;
        const bool picture = (type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0;
        if (!picture && !copying) {
            kept.reserve(size);
            kept.assign(data, data + pos);
            copying = true;
        } else if (picture && copying) {
            kept.insert(kept.end(), data + pos, data + pos + whole);
        }
        pos += std::size_t(whole);
    }
    if (!copying)
        return {data, size};
    kept.insert(kept.end(), data + pos, data + size);
    return {kept.data(), kept.size()};
}

// The grey levels of a row decoded to one of the formats decodePng asks for.
void greyOfDecoded(int format, const std::uint8_t *row, std::uint32_t width, std::uint8_t *grey) {
    if (format == SPNG_FMT_G8)
        std::memcpy(grey, row, width);
    else if (format == SPNG_FMT_RGB8)
        greyOfRgb(row, width, grey);
    else
        greyOfRgba(row, width, grey);
}

// The conversion of decoded rows: grey levels, scaled by area, and each finished output row
// dithered at once when dots are wanted. Everything it needs is allocated when it is made, so
// taking a row never allocates (it may run on a second thread).
class PictureRows final : public RowSink {
public:
    PictureRows(int format, std::uint32_t width, std::uint32_t height, GreyPicture &out, const Dithering *dithering)
        : m_format(format), m_width(width), m_out(out), m_grey(width), m_scaler(width, height, out) {
        if (dithering)
            m_ditherer.emplace(out.width, dithering->method, dithering->threshold);
    }
    void takeRow(const std::uint8_t *row) noexcept override {
        greyOfDecoded(m_format, row, m_width, m_grey.data());
        m_scaler.addRow(m_grey.data());
        for (; m_ditherer && m_dithered < m_scaler.rowsDone(); ++m_dithered)
            m_ditherer->addRow(m_out.pixels.data() + std::size_t(m_dithered) * m_out.width);
    }

private:
    int m_format;
    std::uint32_t m_width;
    GreyPicture &m_out;
    std::vector<std::uint8_t> m_grey;
    AreaScaler m_scaler;
    std::optional<Ditherer> m_ditherer;
    std::uint32_t m_dithered = 0;
};

// The rows of a non-interlaced PNG, decoded one at a time; the decoder's error code when one
// cannot be.
class PngRows final : public RowSource {
public:
    PngRows(spng_ctx *ctx, std::size_t rowBytes, std::uint32_t height)
        : m_ctx(ctx), m_rowBytes(rowBytes), m_height(height) {}
    bool nextRow(std::uint8_t *row) noexcept override {
        const int rc = spng_decode_row(m_ctx, row, m_rowBytes);
        // The last row reports the end of the picture data.
        if (rc != SPNG_OK && !(rc == SPNG_EOI && m_row + 1 == m_height)) {
            m_error = rc;
            return false;
        }
        ++m_row;
        return true;
    }
    int error() const { return m_error; }

private:
    spng_ctx *m_ctx;
    std::size_t m_rowBytes;
    std::uint32_t m_height;
    std::uint32_t m_row = 0;
    int m_error = SPNG_OK;
};

// Below this many pixels a second thread costs about as much to start and feed as the conversion
// it takes over: qz4100_image_rows_bench has the two even at 96 x 96, two threads 5 % ahead at
// 128 x 128, 11 % at 256 x 256.
constexpr std::uint64_t kTwoThreadPixels = std::uint64_t(128) * 128;

RowThreads threadsFor(Threads threads, std::uint32_t width, std::uint32_t height) {
    if (threads == Threads::BySize)
        return std::uint64_t(width) * height >= kTwoThreadPixels ? RowThreads::Two : RowThreads::One;
    return threads == Threads::Two ? RowThreads::Two : RowThreads::One;
}

// libspng's output format for a PNG: 8-bit grey and RGB pictures without tRNS are taken as they
// are stored; every other kind is converted to RGBA by the decoder (palette, transparency, other
// depths).
int pngFormat(spng_ctx *ctx, const spng_ihdr &ihdr) {
    spng_trns trns{};
    if (spng_get_trns(ctx, &trns) == SPNG_OK || ihdr.bit_depth != 8)
        return SPNG_FMT_RGBA8;
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE)
        return SPNG_FMT_G8;
    if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR)
        return SPNG_FMT_RGB8;
    return SPNG_FMT_RGBA8;
}

// Decoding stops once the last row is inflated, before the end of the last picture data chunk
// and its CRC-32: the rest of the file is read now, so that a damaged chunk is refused rather
// than taken for the picture. A file that simply ends after its picture data, without the end
// chunk, is still taken, as other viewers take it.
Result pictureDataIntact(spng_ctx *ctx) {
    const int rc = spng_decode_chunks(ctx);
    return rc == SPNG_OK || rc == SPNG_IO_EOF || rc == SPNG_EOF ? Result::Ok : pngError(rc);
}

Result decodePng(const std::uint8_t *file, std::size_t fileSize, std::uint32_t maxWidth, const Dithering *dithering,
                 Threads threads, GreyPicture &out) {
    std::vector<std::uint8_t> copy;
    const ByteSpan chunks = pictureChunks(file, fileSize, copy);
    // Every chunk's CRC-32 is checked, the picture data's included (see pictureDataIntact), so
    // the zlib stream's own Adler-32 of the same bytes adds nothing but time.
    const std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
    if (!ctx)
        return Result::NoMemory;
    spng_set_image_limits(ctx.get(), QZ_IMAGE_MAX_SIDE, QZ_IMAGE_MAX_SIDE);
    spng_set_chunk_limits(ctx.get(), kPngChunkLimit, kPngCacheLimit);
    spng_set_png_buffer(ctx.get(), chunks.data, chunks.size);
    spng_ihdr ihdr{};
    if (const int rc = spng_get_ihdr(ctx.get(), &ihdr); rc != SPNG_OK)
        return pngError(rc);
    if (!sizeAllowed(ihdr.width, ihdr.height)) {
        logRefusal("PNG", "picture larger than the limits");
        return Result::TooLarge;
    }
    const int format = pngFormat(ctx.get(), ihdr);
    const int flags = format == SPNG_FMT_RGBA8 ? SPNG_DECODE_TRNS : 0;
    std::size_t imageBytes = 0;
    if (const int rc = spng_decoded_image_size(ctx.get(), format, &imageBytes); rc != SPNG_OK)
        return pngError(rc);
    const std::size_t rowBytes = imageBytes / ihdr.height;
    scaledSize(ihdr.width, ihdr.height, maxWidth, out.width, out.height);
    PictureRows picture(format, ihdr.width, ihdr.height, out, dithering);
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        // Interlaced rows arrive pass by pass: the whole picture is decoded first.
        std::vector<std::uint8_t> image(imageBytes);
        if (const int rc = spng_decode_image(ctx.get(), image.data(), image.size(), format, flags);
            rc != SPNG_OK)
            return pngError(rc);
        if (const Result intact = pictureDataIntact(ctx.get()); intact != Result::Ok)
            return intact;
        for (std::uint32_t y = 0; y < ihdr.height; ++y)
            picture.takeRow(image.data() + y * rowBytes);
        return Result::Ok;
    }
    if (const int rc = spng_decode_image(ctx.get(), nullptr, 0, format, flags | SPNG_DECODE_PROGRESSIVE);
        rc != SPNG_OK)
        return pngError(rc);
    PngRows rows(ctx.get(), rowBytes, ihdr.height);
    if (!pipeRows(rows, picture, ihdr.height, rowBytes, threadsFor(threads, ihdr.width, ihdr.height)))
        return pngError(rows.error());
    return pictureDataIntact(ctx.get());
}

struct TjFree {
    void operator()(void *handle) const { tjDestroy(handle); }
};

Result decodeJpeg(const std::uint8_t *data, std::size_t size, std::uint32_t maxWidth, GreyPicture &out) {
    const std::unique_ptr<void, TjFree> tj(tjInitDecompress());
    if (!tj)
        return Result::NoMemory;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const unsigned long bytes = static_cast<unsigned long>(size);
    if (tjDecompressHeader3(tj.get(), data, bytes, &width, &height, &subsampling, &colourspace) != 0) {
        logRefusal("JPEG", tjGetErrorStr2(tj.get()));
        return Result::Corrupt;
    }
    if (width <= 0 || height <= 0 || !sizeAllowed(std::uint64_t(width), std::uint64_t(height))) {
        logRefusal("JPEG", "picture larger than the limits");
        return Result::TooLarge;
    }
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
        logRefusal("JPEG", "CMYK pictures need colour management");
        return Result::Unsupported;
    }
    // The grey output is the stored luminance (Y), the 0.299/0.587/0.114 sum of the colours.
    std::vector<std::uint8_t> grey(std::size_t(width) * std::size_t(height));
    if (tjDecompress2(tj.get(), data, bytes, grey.data(), width, width, height, TJPF_GRAY,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
        logRefusal("JPEG", tjGetErrorStr2(tj.get()));
        return Result::Corrupt;
    }
    scaledSize(std::uint32_t(width), std::uint32_t(height), maxWidth, out.width, out.height);
    if (out.width == std::uint32_t(width) && out.height == std::uint32_t(height)) {
        out.pixels = std::move(grey);
        return Result::Ok;
    }
    AreaScaler scaler(std::uint32_t(width), std::uint32_t(height), out);
    for (int y = 0; y < height; ++y)
        scaler.addRow(grey.data() + std::size_t(y) * std::size_t(width));
    return Result::Ok;
}

// The format of a BMP file checked as DefBitmap checks it, plus the size limits.
Result checkBmp(const std::uint8_t *data, std::size_t size, bitmap::Format &f) {
    const bitmap::ParsedFormat parsed = bitmap::parseFormat(data, std::min(size, bitmap::kHeadBytes));
    if (parsed.check != bitmap::FormatCheck::Ok) {
        logRefusal("BMP", parsed.why);
        return parsed.check == bitmap::FormatCheck::Unsupported ? Result::Unsupported : Result::Corrupt;
    }
    f = parsed.format;
    if (f.width == 0 || f.height == 0) {
        logRefusal("BMP", "width or height 0");
        return Result::Corrupt;
    }
    if (!sizeAllowed(f.width, f.height)) {
        logRefusal("BMP", "picture larger than the limits");
        return Result::TooLarge;
    }
    const char *why = "";
    if (bitmap::checkLayout(f, size, why) != bitmap::Status::Ok) {
        logRefusal("BMP", why);
        return Result::Corrupt;
    }
    return Result::Ok;
}

Result decodeBmp(const std::uint8_t *data, std::size_t size, std::uint32_t maxWidth, GreyPicture &out) {
    bitmap::Format f;
    if (const Result r = checkBmp(data, size, f); r != Result::Ok)
        return r;
    GreyPicture full;
    full.width = f.width;
    full.height = f.height;
    full.pixels.resize(std::size_t(f.width) * f.height);
    if (bitmap::readGreyMemory(data, size, f, full.pixels.data()) != bitmap::Status::Ok) {
        logRefusal("BMP", "pixel data cut short");
        return Result::Corrupt;
    }
    scaledSize(full.width, full.height, maxWidth, out.width, out.height);
    if (out.width == full.width && out.height == full.height) {
        out = std::move(full);
        return Result::Ok;
    }
    AreaScaler scaler(full.width, full.height, out);
    for (std::uint32_t y = 0; y < full.height; ++y)
        scaler.addRow(full.pixels.data() + std::size_t(y) * full.width);
    return Result::Ok;
}

} // namespace

Kind kindOf(const std::uint8_t *data, std::size_t size) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, png, 8) == 0)
        return Kind::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return Kind::Jpeg;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return Kind::Bmp;
    return Kind::Unknown;
}

bool sizeAllowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= QZ_IMAGE_MAX_SIDE && height <= QZ_IMAGE_MAX_SIDE &&
           width * height <= std::uint64_t(QZ_IMAGE_MAX_PIXELS);
}

Result decodeGrey(const std::uint8_t *data, std::size_t size, std::uint32_t maxWidth, GreyPicture &out,
                  Threads threads) {
    out = GreyPicture{};
    switch (kindOf(data, size)) {
    case Kind::Png:
        return decodePng(data, size, maxWidth, nullptr, threads, out);
    case Kind::Jpeg:
        return decodeJpeg(data, size, maxWidth, out);
    case Kind::Bmp:
        return decodeBmp(data, size, maxWidth, out);
    case Kind::Unknown:
        break;
    }
    logRefusal("picture", "not a PNG, JPEG or BMP file");
    return Result::Unsupported;
}

Result decodeDots(const std::uint8_t *data, std::size_t size, std::uint32_t maxWidth, Dithering dithering,
                  GreyPicture &out, Threads threads) {
    if (kindOf(data, size) == Kind::Png) {
        out = GreyPicture{};
        return decodePng(data, size, maxWidth, &dithering, threads, out);
    }
    const Result r = decodeGrey(data, size, maxWidth, out, threads);
    if (r == Result::Ok)
        dither(out, dithering.method, dithering.threshold);
    return r;
}

Result classicBlock(const std::uint8_t *data, std::size_t size, std::uint8_t threshold,
                    std::vector<std::uint8_t> &block) {
    if (kindOf(data, size) != Kind::Bmp) {
        logRefusal("picture", "the classic conversion takes BMP files only");
        return Result::Unsupported;
    }
    bitmap::Format f;
    if (const Result r = checkBmp(data, size, f); r != Result::Ok)
        return r;
    const bitmap::Geometry g = bitmap::geometryOf(f);
    block.assign(std::size_t(g.blockSize), 0);
    bitmap::Workspace ws;
    switch (bitmap::convertBitmapMemory(data, size, block.data(), block.size(), threshold, ws)) {
    case bitmap::Status::Ok:
        return Result::Ok;
    case bitmap::Status::NoMemory:
        return Result::NoMemory;
    case bitmap::Status::Unsupported:
        return Result::Unsupported;
    default:
        return Result::Corrupt;
    }
}

} // namespace qz::image
