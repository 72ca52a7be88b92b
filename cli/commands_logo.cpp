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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace qzcli {
namespace {

constexpr int kMaxImages = 255;

bool isBmp(int fd) {
    char head[2] = {};
    return ::pread(fd, head, 2, 0) == 2 && head[0] == 'B' && head[1] == 'M';
}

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

std::string imageResultWords(int rc) {
    const auto named = [rc](const char *words, const char *name) {
        return std::string(words) + " (image result " + std::to_string(rc) + ", " + name + ")";
    };
    switch (rc) {
    case QZ_IMAGE_CANNOT_OPEN:
        return named("missing, unreadable or not a regular file", "QZ_IMAGE_CANNOT_OPEN");
    case QZ_IMAGE_NO_MEMORY:
        return named("not enough memory to convert it", "QZ_IMAGE_NO_MEMORY");
    case QZ_IMAGE_UNSUPPORTED:
        return named("not a PNG, JPEG or BMP picture, or a kind of one the decoder refuses",
                     "QZ_IMAGE_UNSUPPORTED");
    case QZ_IMAGE_CORRUPT:
        return named("the picture is damaged or cut short: it could not be read to its end",
                     "QZ_IMAGE_CORRUPT");
    case QZ_IMAGE_TOO_LARGE:
        return named(("too large: more than " + std::to_string(QZ_IMAGE_MAX_PIXELS) +
                      " pixels or a side over " + std::to_string(QZ_IMAGE_MAX_SIDE) +
                      " (refused before decoding), or too large for an NV image after scaling")
                         .c_str(),
                     "QZ_IMAGE_TOO_LARGE");
    case QZ_IMAGE_BAD_ARGUMENTS:
        return named("the conversion refused its settings", "QZ_IMAGE_BAD_ARGUMENTS");
    case QZ_IMAGE_LIST_FULL:
        return named("the list already holds 255 pictures", "QZ_IMAGE_LIST_FULL");
    case QZ_IMAGE_PATH_TOO_LONG:
        return named("the path is longer than 511 characters", "QZ_IMAGE_PATH_TOO_LONG");
    default:
        return "image result " + std::to_string(rc);
    }
}

std::string defineResultWords(int rc) {
    switch (rc) {
    case 2:
        return "it cannot be opened, is not a BMP, or has a width or height of 0 (library result 2)";
    case 3:
        return "no memory for the message (library result 3)";
    case 4:
        return "sending failed: the port could not be opened or a write failed (library result 4)";
    case 5:
        return "no port (library result 5)";
    case 6:
        return "it cannot be converted: unsupported bits per pixel, or its pixel data does not match its "
               "header (library result 6)";
    case 7:
        return "nothing to define (library result 7)";
    case 257:
        return "the list already holds 255 files (library result 257)";
    case 258:
        return "the path is longer than 511 characters (library result 258)";
    default:
        return "library result " + std::to_string(rc);
    }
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
    std::string block(64 * 1024, '\0');
    int32_t length = 0;
    int rc = qzImageBlock(p.path.c_str(), dither, maxWidth, threshold, block.data(),
                          static_cast<int32_t>(block.size()), &length);
    if (rc == QZ_IMAGE_BUFFER_SMALL && length > static_cast<int32_t>(block.size())) {
        block.assign(static_cast<std::size_t>(length), '\0');
        rc = qzImageBlock(p.path.c_str(), dither, maxWidth, threshold, block.data(), length, &length);
    }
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
    block.resize(static_cast<std::size_t>(length));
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
        std::printf("  %zu: %s, %d x %d dots, %s\n", i + 1, p.path.c_str(), p.dots.width, p.dots.height,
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
        // Every picture must be a regular file: a FIFO would hold the conversion for ever.
        // A file that is not there at all is named by the conversion below, with its result.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            pictures.push_back({path, Route::Image, {}});
            continue;
        }
        std::string error;
        const int fd = openInputFile(path, error);
        if (fd < 0)
            return fail(kExitBadInput, error);
        pictures.push_back({path, !imageOptions && isBmp(fd) ? Route::Classic : Route::Image, {}});
        ::close(fd);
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
