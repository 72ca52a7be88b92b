// logo define: pictures to NV bit images with one FS q message. BMP files go through the
// library's classic conversion (RegBitmap/DefBitmap); PNG and JPEG files, and BMP files given
// --dither or --width, through its image conversion (qzRegImage). Every file is first converted
// on its own with qzImageBlock, so a bad file is named before anything reaches the port, and the
// preview shows exactly the dots of the blocks sent.
#include "commands.h"

#include "exit_codes.h"
#include "fsq_preview.h"
#include "progress_bar.h"
#include "qz4100.h"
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
    return 0;
}

std::size_t messageSize(const std::vector<Picture> &pictures) {
    std::size_t n = 3;
    for (const Picture &p : pictures)
        n += 4 + static_cast<std::size_t>(p.dots.width) * p.dots.height / 8;
    return n;
}

void printSummary(const LogoDefineOptions &d, const ImageSettings &settings,
                  const std::vector<Picture> &pictures, const std::string &where) {
    std::printf("%s %zu NV image%s (FS q message of %zu bytes)%s\n", d.dryRun ? "would define" : "defined",
                pictures.size(), pictures.size() == 1 ? "" : "s", messageSize(pictures), where.c_str());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture &p = pictures[i];
        std::printf("  %zu: %s, %u x %u dots, %s\n", i + 1, p.path.c_str(), p.dots.width, p.dots.height,
                    p.route == Route::Classic ? "BMP rules" : ditherName(settings.dither));
    }
}

int defineOnPort(const PortOptions &o, const ImageSettings &settings, const std::vector<Picture> &pictures) {
    auto t = portOrFail(o);
    if (!t)
        return kExitUsage;
    RegBitmap(nullptr);
    for (const Picture &p : pictures) {
        if (p.route == Route::Classic) {
            const int n = RegBitmap(p.path.c_str());
            if (n < 1 || n > kMaxImages) {
                RegBitmap(nullptr);
                return fail(kExitBadInput, p.path + ": cannot be listed: " + defineResultWords(n));
            }
        } else {
            const int rc =
                qzRegImage(p.path.c_str(), settings.dither, settings.maxWidth, settings.threshold, nullptr);
            if (rc != QZ_IMAGE_OK) {
                RegBitmap(nullptr);
                return fail(kExitBadInput, p.path + ": cannot be listed: " + imageResultWords(rc));
            }
        }
    }
    startProgress(!o.quiet, t->tcp);
    const int rc = DefBitmap(nullptr, t->name.c_str(), t->baud, 0);
    stopProgress();
    RegBitmap(nullptr);
    if (rc == 4)
        return sendFailure(*t, 2, "defining NV images");
    if (rc != 0)
        return fail(kExitPortFailed, t->shown + ": defining NV images failed: " + defineResultWords(rc));
    return kExitOk;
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

int runLogoDefine(const PortOptions &o, const LogoDefineOptions &d) {
    if (d.images.empty() || d.images.size() > kMaxImages)
        return fail(kExitUsage,
                    "logo define takes 1 to 255 pictures, not " + std::to_string(d.images.size()));
    if (!d.dryRun && o.port.empty())
        return fail(kExitUsage, "no port given: use --port (or set QZ_PORT), or --dry-run");

    // BMP files keep the printer's own rules unless --dither or --width asks for the image
    // conversion; everything else (PNG, JPEG, and files that are none of these, which the
    // conversion then names) goes through the image conversion.
    const bool imageOptions = d.dither || d.width;
    ImageSettings settings;
    settings.dither = d.dither ? ditherOf(*d.dither) : QZ_DITHER_FLOYD_STEINBERG;
    settings.maxWidth = d.width.value_or(0);
    settings.threshold = d.threshold.value_or(-1);
    std::vector<Picture> pictures;
    for (const std::string &path : d.images) {
        // Every picture must be a regular file: a FIFO would hold the conversion for ever. One
        // that cannot be opened is named by the conversion, with its result.
        std::string error;
        const int fd = openInputFile(path, error);
        if (fd == kNotAFile)
            return fail(kExitBadInput, error);
        if (fd < 0) {
            pictures.push_back({path, Route::Image, {}});
            continue;
        }
        // The kit's one rule for logo files, on the first bytes of the file opened here.
        char head[2] = {};
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        ::close(fd);
        const std::string_view first(head, got > 0 ? std::size_t(got) : 0);
        const bool bmp = qz::common::pictureKindOf(first, got >= 0, path) == qz::common::PictureKind::Bmp;
        pictures.push_back({path, !imageOptions && bmp ? Route::Classic : Route::Image, {}});
    }
    const bool anyClassic = std::any_of(pictures.begin(), pictures.end(),
                                        [](const Picture &p) { return p.route == Route::Classic; });
    if (d.threshold && !anyClassic && settings.dither != QZ_DITHER_THRESHOLD)
        std::fprintf(stderr,
                     "qz: note: --threshold has no effect with %s dithering; it applies to BMP files "
                     "without --dither/--width and to --dither threshold\n",
                     ditherName(settings.dither));
    if (d.threshold)
        setColor(*d.threshold);

    for (Picture &p : pictures)
        if (const int rc = convertPicture(p, settings))
            return rc;
    if (d.preview) {
        std::vector<DotPicture> dots;
        for (const Picture &p : pictures)
            dots.push_back(p.dots);
        std::string error;
        if (!writePreviewPng(dots, *d.preview, error))
            return fail(kExitBadInput, *d.preview + ": " + error);
    }
    if (!d.dryRun)
        if (const int rc = defineOnPort(o, settings, pictures))
            return rc;
    if (!o.quiet)
        printSummary(d, settings, pictures, d.dryRun ? "; nothing sent" : " on " + o.port);
    return kExitOk;
}

} // namespace qzcli
