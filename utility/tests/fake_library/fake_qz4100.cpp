// A stand-in for the printer library used by the utility's tests. Every call appends one line
// to the file named by QZ_FAKE_LOG (name and arguments; byte strings in hex), and returns the
// result given by an environment variable:
//   QZ_FAKE_SENDX_RESULT      sendx (default 0)
//   QZ_FAKE_REGBITMAP_RESULT  RegBitmap (default: like the real one, the new count, 0 for an
//                             empty path, 257 when 255 are registered, 258 for a long path)
//   QZ_FAKE_DEFBITMAP_RESULT  DefBitmap (default 0)
//   QZ_FAKE_IMAGEBLOCK_RESULT qzImageBlock (default: 0 with the file's whole content as the
//                             block, so a test writes the block it wants into the file; 2 when
//                             the file cannot be read)
//   QZ_FAKE_REGIMAGE_RESULT   qzRegImage (default: 0, or 257/258 like RegBitmap; it shares
//                             RegBitmap's list and count)
//   QZ_FAKE_DELAY_MS          every call sleeps this long first (to keep the library busy)
// Built without sendx when FAKE_WITHOUT_SENDX is defined, to test a missing entry point, and
// without the image exports (as the Windows library is) when FAKE_WITHOUT_IMAGES is defined.
#include "qz4100.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

int registered = 0;

std::string hex(const char *data, int len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; data && i < len; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::string text(const char *s) {
    return s ? std::string(s) : std::string("(null)");
}

void record(const std::string &line) {
    if (const char *delay = std::getenv("QZ_FAKE_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    const char *path = std::getenv("QZ_FAKE_LOG");
    if (!path)
        return;
    if (FILE *log = std::fopen(path, "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

int32_t result(const char *variable, int32_t fallback) {
    const char *value = std::getenv(variable);
    return value ? std::atoi(value) : fallback;
}

} // namespace

extern "C" {

#ifndef FAKE_WITHOUT_SENDX
QZ_API int32_t QZ_CALL sendx(const char *data, const char *port, int32_t baud, int32_t hdv, int32_t len,
                             int32_t wait, int32_t size, char *reply) {
    const int n = len < 1 && data ? int(std::strlen(data)) : len;
    record("sendx data=" + hex(data, n) + " port=" + text(port) + " baud=" + std::to_string(baud) +
           " hdv=" + std::to_string(hdv) + " len=" + std::to_string(len) + " wait=" + std::to_string(wait) +
           " size=" + std::to_string(size) + " reply=" + (reply ? "buffer" : "null"));
    return result("QZ_FAKE_SENDX_RESULT", 0);
}
#endif

QZ_API int32_t QZ_CALL RegBitmap(const char *path) {
    record("RegBitmap path=" + text(path));
    // Like the real list: 255 paths of at most 511 characters.
    int32_t code = 0;
    if (!path || !*path)
        registered = 0;
    else if (registered >= 255)
        code = 257;
    else if (std::strlen(path) > 511)
        code = 258;
    else
        code = ++registered;
    return result("QZ_FAKE_REGBITMAP_RESULT", code);
}

QZ_API int32_t QZ_CALL DefBitmap(const char *fnp, const char *port, int32_t baud, int32_t hdv) {
    record("DefBitmap fnp=" + text(fnp) + " port=" + text(port) + " baud=" + std::to_string(baud) +
           " hdv=" + std::to_string(hdv));
    const int32_t code = result("QZ_FAKE_DEFBITMAP_RESULT", 0);
    if (code == 0)
        registered = 0;
    return code;
}

QZ_API int32_t QZ_CALL PrnBitmap(int32_t n, int32_t mode, const char *port, int32_t baud, int32_t hdv) {
    record("PrnBitmap n=" + std::to_string(n) + " mode=" + std::to_string(mode) + " port=" + text(port) +
           " baud=" + std::to_string(baud) + " hdv=" + std::to_string(hdv));
    return 0;
}

#ifndef FAKE_WITHOUT_IMAGES
QZ_API int32_t QZ_CALL qzImageBlock(const char *path, int32_t dither, int32_t maxWidth, int32_t threshold,
                                    char *block, int32_t capacity, int32_t *blockBytes) {
    record("qzImageBlock path=" + text(path) + " dither=" + std::to_string(dither) +
           " maxWidth=" + std::to_string(maxWidth) + " threshold=" + std::to_string(threshold));
    if (const char *forced = std::getenv("QZ_FAKE_IMAGEBLOCK_RESULT"))
        return std::atoi(forced);
    std::ifstream file(path ? path : "", std::ios::binary);
    if (!file)
        return QZ_IMAGE_CANNOT_OPEN;
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    *blockBytes = int32_t(content.size());
    if (capacity < int32_t(content.size()))
        return QZ_IMAGE_BUFFER_SMALL;
    std::memcpy(block, content.data(), content.size());
    return QZ_IMAGE_OK;
}

QZ_API int32_t QZ_CALL qzRegImage(const char *path, int32_t dither, int32_t maxWidth, int32_t threshold,
                                  int32_t *count) {
    record("qzRegImage path=" + text(path) + " dither=" + std::to_string(dither) +
           " maxWidth=" + std::to_string(maxWidth) + " threshold=" + std::to_string(threshold));
    int32_t code = QZ_IMAGE_OK;
    if (const char *forced = std::getenv("QZ_FAKE_REGIMAGE_RESULT"))
        code = std::atoi(forced);
    else if (registered >= 255)
        code = QZ_IMAGE_LIST_FULL;
    else if (path && std::strlen(path) > 511)
        code = QZ_IMAGE_PATH_TOO_LONG;
    if (code == QZ_IMAGE_OK)
        ++registered;
    if (count)
        *count = registered;
    return code;
}
#endif
}
