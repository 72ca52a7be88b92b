// The logo exports for image files: qzImageBlock converts a PNG, JPEG or BMP file into its FS q
// image block, qzImagePreview writes the block's dots as a PNG, qzRegImage appends the block to
// the registration list that DefBitmap defines. Nothing here sends anything.
#include "exports/image_list.h"
#include "image/image_decode.h"
#include "image/image_pipeline.h"
#include "support/log.h"
#include "platform/platform.h"
#include "qz4100.h"
#include "support/export_lock.h"
#include "support/state.h"

#include "qzcommon/dots_png.h"
#include "qzcommon/fsq_block.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace qz::image {
namespace {

// The longest file read: room for the largest picture the limits let through, stored raw at
// 16 bytes a pixel. Longer files are refused before they are read.
constexpr std::uint64_t kMaxFileBytes = 16 * std::uint64_t(QZ_IMAGE_MAX_PIXELS);

// Reads the file in one call into a buffer sized from the length reported at opening. The results
// tell apart a file that cannot be opened, one that is too long and one that cannot be read in
// full.
Result readWholeFile(const char *path, std::vector<std::uint8_t> &bytes) {
    std::uint64_t size = 0;
    const Handle h = platform().openRegularFile(path, size);
    if (h == kInvalidHandle) {
        qz::log::printf(" cannot open %s \n", path);
        return Result::CannotOpen;
    }
    // Closes the handle on every way out, including the exception resize can throw.
    struct Closer {
        Handle h;
        ~Closer() { platform().closeFile(h); }
    } closer{h};
    // Tested before the resize, so that an enormous length is refused without asking for that much
    // memory.
    if (size > kMaxFileBytes) {
        qz::log::printf(" %s: file longer than any picture the limits allow \n", path);
        return Result::TooLarge;
    }
    bytes.resize(std::size_t(size));
    std::size_t got = 0;
    // A short read counts as an error too, since the decoder would otherwise see zero bytes where
    // the rest of the file should be.
    if (!platform().readFileAt(h, 0, bytes.data(), bytes.size(), got) || got != bytes.size()) {
        qz::log::printf(" %s: read error \n", path);
        return Result::Corrupt;
    }
    return Result::Ok;
}

// A threshold of -1 is let through as the request for a default, which convertFile picks according
// to the method. A maximum width of 0 is valid as well.
bool argumentsValid(const char *path, std::int32_t dither, std::int32_t maxWidth, std::int32_t threshold) {
    return path && *path && dither >= QZ_DITHER_FLOYD_STEINBERG && dither <= QZ_DITHER_CLASSIC &&
           maxWidth >= 0 && threshold >= -1 && threshold <= 255;
}

// The block of one image file, after the arguments were checked.
Result convertFile(const char *path, std::int32_t method, std::int32_t maxWidth, std::int32_t threshold,
                   std::vector<std::uint8_t> &block) {
    qz::log::printf(" image %s, dither %ld, width %ld, threshold %ld \n", path, long(method), long(maxWidth),
                    long(threshold));
    std::vector<std::uint8_t> file;
    if (const Result r = readWholeFile(path, file); r != Result::Ok)
        return r;
    // The classic method goes its own way: it takes the whole file, ignores maxWidth, and falls
    // back to the threshold set by setColor, where the other methods fall back to 128.
    if (method == QZ_DITHER_CLASSIC)
        return classicBlock(file.data(), file.size(),
                            threshold < 0 ? state().darknessThreshold : std::uint8_t(threshold), block);
    GreyPicture dots;
    const Dithering dithering{Dither(method), threshold < 0 ? std::uint8_t(128) : std::uint8_t(threshold)};
    if (const Result r = decodeDots(file.data(), file.size(), std::uint32_t(maxWidth), dithering, dots);
        r != Result::Ok)
        return r;
    file = {};
    // Width and height are counted in groups of eight dots, rounded up, and each count has to fit
    // 16 bits. 524280 dots give 65535 and pass; 524281 give 65536 and are refused.
    if ((dots.width + 7) / 8 > 0xFFFF || (dots.height + 7) / 8 > 0xFFFF)
        return Result::TooLarge;
    block = blockOf(dots);
    return Result::Ok;
}

// Runs one export body: the diagnostic log open around it, memory exhaustion as a result code.
template <class Body> std::int32_t guarded(Body body) {
    // Declared outside the try block, so the log is still open while an exception is turned into a
    // result.
    qz::log::Scope log;
    try {
        return std::int32_t(body());
    } catch (const std::bad_alloc &) {
        return std::int32_t(Result::NoMemory);
    } catch (const std::length_error &) {
        // A vector asked for more than its maximum size throws this instead of bad_alloc; both
        // mean that the memory cannot be had, and neither may leave through the C interface.
        return std::int32_t(Result::NoMemory);
    }
}

} // namespace
} // namespace qz::image

using namespace qz::image;

// Converts the file first and looks at the caller's room afterwards. A call with a null block and
// capacity 0 is therefore a valid way to ask for the size, at the price of a full conversion each
// time.
int32_t QZ_CALL qzImageBlock(const char *path, int32_t dither, int32_t maxWidth, int32_t threshold,
                             char *block, int32_t capacity, int32_t *blockBytes) {
    qz::ExportLock lock;
    return guarded([&] {
        if (!argumentsValid(path, dither, maxWidth, threshold) || !blockBytes || capacity < 0 ||
            (!block && capacity > 0))
            return Result::BadArguments;
        std::vector<std::uint8_t> bytes;
        if (const Result r = convertFile(path, dither, maxWidth, threshold, bytes); r != Result::Ok)
            return r;
        // The size is reported as a signed 32-bit count, so a larger block cannot be described to
        // the caller.
        if (bytes.size() > 0x7FFFFFFF)
            return Result::TooLarge;
        *blockBytes = std::int32_t(bytes.size());
        // The needed size has already been stored at this point, so the caller can allocate that
        // much and call again.
        if (bytes.size() > std::size_t(capacity))
            return Result::BufferSmall;
        std::memcpy(block, bytes.data(), bytes.size());
        return Result::Ok;
    });
}

int32_t QZ_CALL qzImagePreview(const char *path, int32_t dither, int32_t maxWidth, int32_t threshold,
                               const char *previewPath) {
    qz::ExportLock lock;
    return guarded([&] {
        if (!argumentsValid(path, dither, maxWidth, threshold) || !previewPath || !*previewPath)
            return Result::BadArguments;
        std::vector<std::uint8_t> bytes;
        if (const Result r = convertFile(path, dither, maxWidth, threshold, bytes); r != Result::Ok)
            return r;
        // The picture is read back from the finished block instead of from the dithered dots, so
        // the preview also shows the effect of packing them into the block.
        qz::common::DotPicture dots;
        if (!qz::common::dotsOfBlock(bytes.data(), bytes.size(), dots))
            return Result::Corrupt;
        const std::vector<std::uint8_t> png = qz::common::dotsPng(dots);
        if (png.empty())
            return Result::NoMemory;
        if (!qz::platform().replaceFile(previewPath, png.data(), png.size())) {
            qz::log::printf(" cannot write %s \n", previewPath);
            return Result::CannotOpen;
        }
        return Result::Ok;
    });
}

int32_t QZ_CALL qzRegImage(const char *path, int32_t dither, int32_t maxWidth, int32_t threshold,
                           int32_t *count) {
    qz::ExportLock lock;
    auto &list = qz::state().bitmapPaths;
    // The lambda returns plain integers because two of its results are list codes, not Result
    // values.
    const std::int32_t rc = guarded([&] {
        if (!argumentsValid(path, dither, maxWidth, threshold))
            return std::int32_t(Result::BadArguments);
        if (list.size() >= std::size_t(qz::bitmap::kMaxImages))
            return std::int32_t(QZ_IMAGE_LIST_FULL);
        if (std::strlen(path) > qz::bitmap::kPathSlotBytes - 1)
            return std::int32_t(QZ_IMAGE_PATH_TOO_LONG);
        // The block is converted into a local entry that joins the list only on success, so a
        // failed conversion leaves the list as it was.
        qz::RegisteredImage entry{path, {}};
        if (const Result r = convertFile(path, dither, maxWidth, threshold, entry.block); r != Result::Ok)
            return std::int32_t(r);
        list.push_back(std::move(entry));
        return std::int32_t(Result::Ok);
    });
    // Written after failures too, so the caller learns the current list length whatever the
    // result; a null count is accepted.
    if (count)
        *count = std::int32_t(list.size());
    return rc;
}
