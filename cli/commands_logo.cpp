// logo define: pictures to NV bit images with one FS q message; print-image: one picture as a
// raster image (GS v 0). BMP files go through the library's classic conversion (the block
// DefBitmap sends); PNG and JPEG files, and BMP files given --dither or --width, through its
// image conversion, scaled down to the paper unless --no-scale. Every file is converted with
// qzImageBlock before anything reaches the port, so a bad file is named first, a picture wider
// than the paper or a definition larger than the printer's NV memory is refused, and the preview
// shows exactly the dots sent.
#include "commands.h"

#include "exit_codes.h"
#include "fsq_preview.h"
#include "qz4100.h"
#include "report.h"
#include "qzcommon/image_block.h"
#include "qzcommon/picture_kind.h"
#include "qzcommon/result_words.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qzcli {
namespace {

constexpr int kMaxImages = 255;

// How one file becomes its block.
enum class Route { Classic, Image };

struct ImageSettings {
    int dither = QZ_DITHER_FLOYD_STEINBERG;
    int maxWidth = 0;   // 0: no scaling
    int threshold = -1; // -1: the library's default for the method
};

const char *ditherName(int dither) {
    switch (dither) {
    case QZ_DITHER_ATKINSON:
        return "Atkinson";
    case QZ_DITHER_BAYER:
        return "ordered (Bayer 8 x 8)";
    case QZ_DITHER_THRESHOLD:
        return "threshold";
    default:
        return "Floyd-Steinberg";
    }
}

using qz::common::defineResultWords;

// The library's words for an image result, with its number and name.
std::string imageResultWords(int rc) {
    const std::string words = qz::common::imageResultWords(rc);
    const char *name = qz::common::imageResultName(rc);
    if (!*name || rc == QZ_IMAGE_OK || rc == QZ_IMAGE_BUFFER_SMALL)
        return words;
    return words + " (image result " + std::to_string(rc) + ", " + name + ")";
}

// One file of the command line: how it is converted and the dots it gives.
struct Picture {
    std::string path;
    Route route = Route::Classic;
    DotPicture dots;
    std::string block; // the library's FS q block, as sent
};

// Converts one picture through the library into the FS q block it defines: BMP files on the
// classic route get the block DefBitmap sends (setColor's threshold), others the image
// conversion's.
int convertPicture(Picture &p, const ImageSettings &settings) {
    const bool classic = p.route == Route::Classic;
    const int dither = classic ? QZ_DITHER_CLASSIC : settings.dither;
    const int maxWidth = classic ? 0 : settings.maxWidth;
    const int threshold = classic ? -1 : settings.threshold;
    std::string block;
    const int rc = qz::common::imageBlock(&qzImageBlock, p.path.c_str(), dither, maxWidth, threshold, block);
    if (rc == QZ_IMAGE_CANNOT_OPEN) {
        std::string how;
        const int fd = ::open(p.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            how = std::string(" (") + std::strerror(errno) + ")";
        else
            ::close(fd);
        return fail(kExitBadInput, p.path + ": cannot be opened" + how + ": " + imageResultWords(rc));
    }
    if (rc != QZ_IMAGE_OK)
        return fail(kExitBadInput, p.path + ": cannot be converted: " + imageResultWords(rc));
    auto parsed = parseFsq(std::string("\x1cq\x01", 3) + block);
    if (!parsed || parsed->size() != 1)
        return fail(kExitBadInput, p.path + ": the library's image block for it cannot be read back");
    p.dots = std::move(parsed->front());
    p.block = std::move(block);
    return 0;
}

std::size_t messageSize(const std::vector<Picture> &pictures) {
    std::size_t n = 3;
    for (const Picture &p : pictures)
        n += 4 + static_cast<std::size_t>(p.dots.width) * p.dots.height / 8;
    return n;
}

void printSummary(const PictureOptions &d, const ImageSettings &settings,
                  const std::vector<Picture> &pictures, const std::string &where) {
    std::printf("%s %zu NV image%s (FS q message of %zu bytes)%s\n", d.dryRun ? "would define" : "defined",
                pictures.size(), pictures.size() == 1 ? "" : "s", messageSize(pictures), where.c_str());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture &p = pictures[i];
        std::printf("  %zu: %s, %u x %u dots, %s\n", i + 1, p.path.c_str(), p.dots.width, p.dots.height,
                    p.route == Route::Classic ? "BMP rules" : ditherName(settings.dither));
    }
}

int ditherOf(const std::string &name) {
    if (name == "atkinson")
        return QZ_DITHER_ATKINSON;
    if (name == "bayer" || name == "ordered")
        return QZ_DITHER_BAYER;
    if (name == "threshold")
        return QZ_DITHER_THRESHOLD;
    return QZ_DITHER_FLOYD_STEINBERG;
}

} // namespace

const std::vector<std::string> &ditherNames() {
    static const std::vector<std::string> names{"fs",    "floyd-steinberg", "atkinson",
                                                "bayer", "ordered",         "threshold"};
    return names;
}

namespace {

// FS q limits: 1..1023 columns of 8 dots across and 1..288 rows of 8 dots down per image.
constexpr int kFsqMaxWidth = 1023 * 8;
constexpr int kFsqMaxHeight = 288 * 8;

int paperDots(const PictureOptions &p) {
    return p.width.value_or(p.paper == 58 ? 384 : 576);
}

// Converts every picture the way the options say; the first failure's exit code, or 0.
int convertAll(const PictureOptions &p, const std::vector<std::string> &paths, std::vector<Picture> &pictures,
               ImageSettings &settings) {
    // BMP files keep the printer's own rules unless --dither or --width asks for the image
    // conversion; everything else (PNG, JPEG, and files that are none of these, which the
    // conversion then names) goes through the image conversion.
    const bool imageOptions = p.dither || p.width;
    settings.dither = p.dither ? ditherOf(*p.dither) : QZ_DITHER_FLOYD_STEINBERG;
    settings.maxWidth = p.noScale ? 0 : paperDots(p);
    settings.threshold = p.threshold.value_or(-1);
    for (const std::string &path : paths) {
        // Every picture must be a regular file: a FIFO would hold the conversion for ever. One
        // that cannot be opened is named by the conversion, with its result.
        std::string error;
        const int fd = openInputFile(path, error);
        if (fd == kNotAFile)
            return fail(kExitBadInput, error);
        if (fd < 0) {
            pictures.push_back({path, Route::Image, {}, {}});
            continue;
        }
        // The kit's one rule for logo files, on the first bytes of the file opened here.
        char head[2] = {};
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        ::close(fd);
        const std::string_view first(head, got > 0 ? std::size_t(got) : 0);
        const bool bmp = qz::common::pictureKindOf(first, got >= 0, path) == qz::common::PictureKind::Bmp;
        pictures.push_back({path, !imageOptions && bmp ? Route::Classic : Route::Image, {}, {}});
    }
    const bool anyClassic = std::any_of(pictures.begin(), pictures.end(),
                                        [](const Picture &pic) { return pic.route == Route::Classic; });
    if (p.threshold && !anyClassic && settings.dither != QZ_DITHER_THRESHOLD)
        std::fprintf(stderr,
                     "qz: note: --threshold has no effect with %s dithering; it applies to BMP files "
                     "without --dither/--width and to --dither threshold\n",
                     ditherName(settings.dither));
    if (p.threshold)
        setColor(*p.threshold);
    for (Picture &pic : pictures) {
        if (const int rc = convertPicture(pic, settings))
            return rc;
        // The block is 8-dot columns wide: a picture is wider than the paper only when its
        // whole columns are.
        const int dotsAcross = paperDots(p);
        if (static_cast<int>(pic.dots.width) > (dotsAcross + 7) / 8 * 8 && !p.force)
            return fail(kExitBadInput,
                        pic.path + ": " + std::to_string(pic.dots.width) + " dots wide, wider than the paper's " +
                            std::to_string(dotsAcross) + " dots" +
                            (pic.route == Route::Classic ? " (BMP files are not scaled: give --width to scale it"
                                                         : " (--no-scale keeps its width: leave it out to scale it") +
                            ", or --force to send it anyway)");
        if (pic.dots.width > kFsqMaxWidth || pic.dots.height > kFsqMaxHeight)
            return fail(kExitBadInput, pic.path + ": " + std::to_string(pic.dots.width) + " x " +
                                           std::to_string(pic.dots.height) + " dots is more than an NV image can be (" +
                                           std::to_string(kFsqMaxWidth) + " x " + std::to_string(kFsqMaxHeight) + ")");
    }
    if (p.preview) {
        std::vector<DotPicture> dots;
        for (const Picture &pic : pictures)
            dots.push_back(pic.dots);
        std::string error;
        if (!writePreviewPng(dots, *p.preview, error))
            return fail(kExitBadInput, *p.preview + ": " + error);
    }
    return 0;
}

} // namespace

int runLogoDefine(const PortOptions &o, const LogoDefineOptions &d) {
    if (d.images.empty() || d.images.size() > kMaxImages)
        return fail(kExitUsage,
                    "logo define takes 1 to 255 pictures, not " + std::to_string(d.images.size()));
    if (!d.dryRun && o.port.empty() && !o.output)
        return fail(kExitUsage, "no port given: use --port (or set QZ_PORT), --output, or --dry-run");
    ImageSettings settings;
    std::vector<Picture> pictures;
    if (const int rc = convertAll(d, d.images, pictures, settings))
        return rc;
    const std::size_t total = messageSize(pictures);
    if (d.nvCapacity > 0 && total - 3 > static_cast<std::size_t>(d.nvCapacity))
        return fail(kExitBadInput, "the definition needs " + std::to_string(total - 3) +
                                       " bytes of NV memory, more than the " + std::to_string(d.nvCapacity) +
                                       " of --nv-capacity: use fewer or smaller pictures (nothing was sent)");
    if (!d.dryRun) {
        std::string message = std::string("\x1cq", 2) + static_cast<char>(pictures.size());
        for (const Picture &p : pictures)
            message += p.block;
        const bool quiet = o.quiet;
        PortOptions port = o;
        port.quiet = true; // the summary below says it
        if (const int rc = sendBytes(port, message, "defining NV images"))
            return rc;
        if (quiet || jsonOutput())
            return kExitOk;
    }
    if (jsonOutput()) {
        std::string list;
        for (std::size_t i = 0; i < pictures.size(); ++i)
            list += (i ? ", " : "") + JsonObject()
                                          .text("file", pictures[i].path)
                                          .number("width", pictures[i].dots.width)
                                          .number("height", pictures[i].dots.height)
                                          .str();
        reportDone(JsonObject().flag("dry_run", true).number("bytes", static_cast<std::int64_t>(total)).raw("images", "[" + list + "]"));
        return kExitOk;
    }
    if (!o.quiet)
        printSummary(d, settings, pictures,
                     d.dryRun ? "; nothing sent" : " on " + (o.output ? *o.output : o.port));
    return kExitOk;
}

int runPrintImage(const PortOptions &o, const std::string &image, const PictureOptions &p) {
    if (!p.dryRun && o.port.empty() && !o.output)
        return fail(kExitUsage, "no port given: use --port (or set QZ_PORT), --output, or --dry-run");
    ImageSettings settings;
    std::vector<Picture> pictures;
    if (const int rc = convertAll(p, {image}, pictures, settings))
        return rc;
    const DotPicture &dots = pictures.front().dots;
    if (p.dryRun) {
        reportDone(JsonObject().flag("dry_run", true).number("width", dots.width).number("height", dots.height));
        if (!o.quiet && !jsonOutput())
            std::printf("would print %s: %d x %d dots as a raster image; nothing sent\n", image.c_str(), dots.width,
                        dots.height);
        return kExitOk;
    }
    return sendBytes(o, rasterJob(dots), image);
}

} // namespace qzcli
