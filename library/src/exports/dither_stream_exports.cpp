// The row-by-row dithering exports: a picture streamed top row first, grey rows in and packed
// dot rows out, through the same Ditherer (and so the same dots) as the logo conversion.
#include "bmp/raster.h"
#include "image/image_pipeline.h"
#include "qz4100.h"

#include <cstring>
#include <new>
#include <vector>

struct qz_dither_stream {
    qz_dither_stream(std::uint32_t width, qz::image::Dither method, std::uint8_t threshold)
        : ditherer(width, method, threshold), row(width), width(width) {}
    qz::image::Ditherer ditherer;
    std::vector<std::uint8_t> row; // the grey row, replaced by its dot flags
    std::uint32_t width;
};

namespace {

// The widest row an FS q block or a GS v 0 command can carry: 65535 bytes of eight dots.
constexpr std::int32_t kMaxWidth = 65535 * 8;

} // namespace

int32_t QZ_CALL qzDitherOpen(int32_t width, int32_t dither, int32_t threshold, qz_dither_stream **stream) {
    if (!stream)
        return QZ_IMAGE_BAD_ARGUMENTS;
    *stream = nullptr;
    if (width < 1 || width > kMaxWidth || dither < QZ_DITHER_FLOYD_STEINBERG || dither > QZ_DITHER_THRESHOLD ||
        threshold < -1 || threshold > 255)
        return QZ_IMAGE_BAD_ARGUMENTS;
    try {
        *stream = new qz_dither_stream(std::uint32_t(width), qz::image::Dither(dither),
                                       threshold < 0 ? std::uint8_t(128) : std::uint8_t(threshold));
    } catch (const std::bad_alloc &) {
        return QZ_IMAGE_NO_MEMORY;
    }
    return QZ_IMAGE_OK;
}

int32_t QZ_CALL qzDitherRow(qz_dither_stream *stream, const uint8_t *grey, uint8_t *dots) {
    if (!stream || !grey || !dots)
        return QZ_IMAGE_BAD_ARGUMENTS;
    std::memcpy(stream->row.data(), grey, stream->width);
    stream->ditherer.addRow(stream->row.data());
    qz::bitmap::packFlags(stream->row.data(), stream->width, dots, 1);
    return QZ_IMAGE_OK;
}

void QZ_CALL qzDitherClose(qz_dither_stream *stream) {
    delete stream;
}
