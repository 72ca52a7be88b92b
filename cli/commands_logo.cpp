// logo define: pictures to NV bit images with one FS q message. BMP files go through the
// library's classic conversion (RegBitmap/DefBitmap); each file is first converted on its own
// into a scratch file, so a bad file is named, and the preview shows exactly the dots sent.
#include "commands.h"

#include "exit_codes.h"
#include "fsq_preview.h"
#include "progress_bar.h"
#include "qz4100.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace qzcli {
namespace {

constexpr int kMaxImages = 255;

enum class PictureKind { Bmp, Png, Jpeg, Gif, Unknown };

PictureKind kindOf(const std::string &head) {
    if (head.rfind("BM", 0) == 0)
        return PictureKind::Bmp;
    if (head.rfind("\x89PNG\r\n\x1a\n", 0) == 0)
        return PictureKind::Png;
    if (head.rfind("\xff\xd8\xff", 0) == 0)
        return PictureKind::Jpeg;
    if (head.rfind("GIF8", 0) == 0)
        return PictureKind::Gif;
    return PictureKind::Unknown;
}

const char *kindName(PictureKind k) {
    switch (k) {
    case PictureKind::Png:
        return "PNG";
    case PictureKind::Jpeg:
        return "JPEG";
    case PictureKind::Gif:
        return "GIF";
    default:
        return "BMP";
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

// A file the library writes an FS q message into, removed again at the end.
class ScratchFile {
public:
    ScratchFile() {
        const char *dir = std::getenv("TMPDIR");
        m_path = std::string(dir && *dir ? dir : "/tmp") + "/qz-logo-XXXXXX";
        const int fd = ::mkstemp(m_path.data());
        if (fd < 0)
            m_path.clear();
        else
            ::close(fd);
    }
    ~ScratchFile() {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    bool ok() const { return !m_path.empty(); }
    const std::string &path() const { return m_path; }
    void truncate() const { std::ofstream(m_path, std::ios::binary | std::ios::trunc); }

private:
    std::string m_path;
};

// Checks that the file is there and is a picture this build defines; the exit code or 0.
int checkPicture(const std::string &path) {
    std::string error;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(kExitBadInput, path + ": cannot be opened: " + std::strerror(errno));
    std::string head(8, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const PictureKind kind = kindOf(head);
    if (kind == PictureKind::Unknown)
        return fail(kExitBadInput, path + ": not a picture qz can define (only BMP files are supported)");
    if (kind != PictureKind::Bmp)
        return fail(kExitBadInput, path + ": " + kindName(kind) +
                                       " pictures are not supported by this build of qz yet; only BMP files "
                                       "can be defined (convert it to BMP)");
    return 0;
}

// Converts one BMP through the library into the scratch file and reads its picture back.
int convertOne(const std::string &path, const ScratchFile &scratch, std::vector<DotPicture> &pictures) {
    scratch.truncate();
    RegBitmap(nullptr);
    const int rc = DefBitmap(path.c_str(), scratch.path().c_str(), 0, 0);
    RegBitmap(nullptr);
    if (rc != 0)
        return fail(kExitBadInput, path + ": cannot be defined: " + defineResultWords(rc));
    std::string error;
    auto message = readWholeFile(scratch.path(), error);
    auto parsed = message ? parseFsq(*message) : std::nullopt;
    if (!parsed || parsed->size() != 1)
        return fail(kExitBadInput, path + ": the library's FS q message for it cannot be read back");
    pictures.push_back(std::move(parsed->front()));
    return 0;
}

std::size_t messageSize(const std::vector<DotPicture> &pictures) {
    std::size_t n = 3;
    for (const DotPicture &p : pictures)
        n += 4 + static_cast<std::size_t>(p.width) * p.height / 8;
    return n;
}

void printSummary(const LogoDefineOptions &d, const std::vector<DotPicture> &pictures,
                  const std::string &where) {
    std::printf("%s %zu NV image%s (FS q message of %zu bytes)%s\n", d.dryRun ? "would define" : "defined",
                pictures.size(), pictures.size() == 1 ? "" : "s", messageSize(pictures), where.c_str());
    for (std::size_t i = 0; i < pictures.size(); ++i)
        std::printf("  %zu: %s, %d x %d dots\n", i + 1, d.images[i].c_str(), pictures[i].width,
                    pictures[i].height);
}

int defineOnPort(const PortOptions &o, const LogoDefineOptions &d) {
    auto t = portOrFail(o);
    if (!t)
        return kExitUsage;
    RegBitmap(nullptr);
    for (const std::string &path : d.images) {
        const int n = RegBitmap(path.c_str());
        if (n < 1 || n > kMaxImages) {
            RegBitmap(nullptr);
            return fail(kExitBadInput, path + ": cannot be listed: " + defineResultWords(n));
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

} // namespace

int runLogoDefine(const PortOptions &o, const LogoDefineOptions &d) {
    if (d.images.empty() || d.images.size() > kMaxImages)
        return fail(kExitUsage,
                    "logo define takes 1 to 255 pictures, not " + std::to_string(d.images.size()));
    if (d.dither || d.width)
        return fail(kExitUsage,
                    "--dither and --width need the PNG and JPEG conversion, which this build of qz "
                    "does not have yet; BMP files follow the printer's own rules (--threshold)");
    if (!d.dryRun && o.port.empty())
        return fail(kExitUsage, "no port given: use --port (or set QZ_PORT), or --dry-run");
    for (const std::string &path : d.images)
        if (const int rc = checkPicture(path))
            return rc;
    if (d.threshold)
        setColor(*d.threshold);

    ScratchFile scratch;
    if (!scratch.ok())
        return fail(kExitPortFailed, std::string("cannot create a scratch file: ") + std::strerror(errno));
    std::vector<DotPicture> pictures;
    for (const std::string &path : d.images)
        if (const int rc = convertOne(path, scratch, pictures))
            return rc;
    if (d.preview) {
        std::string error;
        if (!writePreviewPng(pictures, *d.preview, error))
            return fail(kExitBadInput, *d.preview + ": " + error);
    }
    if (!d.dryRun)
        if (const int rc = defineOnPort(o, d))
            return rc;
    if (!o.quiet)
        printSummary(d, pictures, d.dryRun ? "; nothing sent" : " on " + o.port);
    return kExitOk;
}

} // namespace qzcli
