// The NV bit image exports: RegBitmap fills the registration list, DefBitmap converts every
// listed BMP file and takes every image block qzRegImage listed into one FS q message and sends it, PrnBitmap prints a defined image by
// number with FS p.
#include "bmp/bitmap.h"
#include "bmp/bmp_file.h"
#include "exports/image_list.h"

#include "support/log.h"
#include "platform/platform.h"
#include "qz4100.h"
#include "support/export_lock.h"
#include "support/state.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qz::bitmap {
namespace {

// The registration list (at most 255 entries: BMP paths of at most 511 characters and converted
// image blocks) lives in the library state.
std::vector<RegisteredImage> &paths() {
    return state().bitmapPaths;
}
std::int32_t registered() {
    return std::int32_t(paths().size());
}

bool isEmpty(const char *text) {
    return text == nullptr || *text == '\0';
}

void append(const char *path) {
    paths().push_back(RegisteredImage{path, {}});
}

// The diagnostic log of one DefBitmap call: open from entry until it is handed over to sendx
// or the call returns.
class CallLog {
public:
    CallLog() { qz::log::open(); }
    ~CallLog() { close(); }
    CallLog(const CallLog &) = delete;
    CallLog &operator=(const CallLog &) = delete;
    void close() {
        if (m_open)
            qz::log::close();
        m_open = false;
    }

private:
    bool m_open = true;
};

// A message buffer released on every return path.
struct Message {
    std::uint8_t *bytes = nullptr;
    ~Message() { release(bytes); }
};

long asLong(std::uint64_t v) {
    return static_cast<long>(v);
}

// Refuses, before anything is allocated, every file that the conversion would refuse for its
// header or its length, in list order; the first such file decides the result.
std::int32_t checkFiles() {
    for (std::int32_t i = 0; i < registered(); ++i) {
        if (paths()[i].converted())
            continue;
        const Status s = checkFile(paths()[i].path.c_str());
        if (s == Status::Unsupported)
            platform().messageBox(kUnsupportedTitle, kUnsupportedText);
        if (s != Status::Ok)
            return QZ_DEF_CONVERT_FAILED;
    }
    return QZ_DEF_OK;
}

std::int32_t define(const char *fnp, const char *port, std::int32_t baud, std::int32_t hdv) {
    CallLog callLog;
    qz::log::printf(" DefBitmap( %p, %p, %ld, %ld ), fc=%ld, tm=%ld \n", static_cast<const void *>(fnp),
                    static_cast<const void *>(port), long(baud), long(hdv), long(registered()),
                    platform().nowSeconds());
    if (fnp)
        qz::log::printf(" fnp=%s \n", fnp);
    if (port)
        qz::log::printf(" port=%s \n", port);

    if (registered() < 1 && isEmpty(fnp))
        return QZ_DEF_NOTHING;
    if ((hdv == 0 || hdv == -1) && isEmpty(port))
        return QZ_DEF_NO_PORT;
    if (!isEmpty(fnp) && std::strlen(fnp) < kPathSlotBytes - 1) {
        if (registered() >= kMaxImages)
            return QZ_DEF_LIST_FULL; // the path does not fit: nothing is appended, nothing is sent
        append(fnp);
    }
    if (registered() < 1)
        return QZ_DEF_NOTHING;

    for (std::int32_t i = 0; i < registered(); ++i) {
        qz::log::printf(" fn[%ld]: %s \n", long(i), paths()[i].path.c_str());
        if (!paths()[i].converted() && !canOpen(paths()[i].path.c_str()))
            return QZ_DEF_BAD_FILE;
    }
    qz::log::printf("\n");
    qz::log::flush();

    std::uint64_t sizes[kMaxImages];
    std::uint64_t length = 3;
    for (std::int32_t i = 0; i < registered(); ++i) {
        const RegisteredImage &entry = paths()[i];
        sizes[i] = entry.converted() ? entry.block.size() : bitmapSize(entry.path.c_str());
        if (sizes[i] < 12)
            return QZ_DEF_BAD_FILE;
        // Claimed sizes can be near 2^61 each: the sum stops at the largest signed value.
        const std::uint64_t most = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        length = sizes[i] > most - length ? most : length + sizes[i];
    }
    qz::log::printf(" len=%ld \n", asLong(length));
    if (const std::int32_t rc = checkFiles(); rc != 0)
        return rc;

    // sendx takes the length as a 32-bit count.
    if (length > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return QZ_DEF_NO_MEMORY;
    Message message;
    message.bytes = static_cast<std::uint8_t *>(allocate(std::size_t(length)));
    if (!message.bytes)
        return QZ_DEF_NO_MEMORY;
    Workspace ws;
    std::uint64_t offset = 3;
    for (std::int32_t i = 0; i < registered(); ++i) {
        const RegisteredImage &entry = paths()[i];
        if (entry.converted()) {
            std::memcpy(message.bytes + offset, entry.block.data(), entry.block.size());
            offset += sizes[i];
            continue;
        }
        const Status s = convertBitmap(entry.path.c_str(), message.bytes + offset, sizes[i],
                                       state().darknessThreshold, ws);
        if (s == Status::NoMemory)
            return QZ_DEF_NO_MEMORY;
        if (s == Status::Unsupported)
            platform().messageBox(kUnsupportedTitle, kUnsupportedText);
        if (s != Status::Ok)
            return QZ_DEF_CONVERT_FAILED;
        offset += sizes[i];
    }
    message.bytes[0] = 28;
    message.bytes[1] = 'q';
    message.bytes[2] = std::uint8_t(registered());

    callLog.close();
    if (sendx(reinterpret_cast<const char *>(message.bytes), port, baud, hdv, std::int32_t(length), 0, 0,
              nullptr) != 0)
        return QZ_DEF_SEND_FAILED;
    paths().clear();
    return QZ_DEF_OK;
}

} // namespace
} // namespace qz::bitmap

using namespace qz::bitmap;

int32_t QZ_CALL RegBitmap(const char *path) {
    qz::ExportLock lock;
    if (path == nullptr || *path == '\0') {
        paths().clear();
        return QZ_REG_CLEARED;
    }
    if (registered() >= kMaxImages)
        return QZ_REG_LIST_FULL;
    if (std::strlen(path) > kPathSlotBytes - 1)
        return QZ_REG_PATH_TOO_LONG;
    append(path);
    return registered();
}

int32_t QZ_CALL DefBitmap(const char *fnp, const char *port, int32_t baud, int32_t hdv) {
    qz::ExportLock lock;
    return define(fnp, port, baud, hdv);
}

int32_t QZ_CALL PrnBitmap(int32_t n, int32_t mode, const char *port, int32_t baud, int32_t hdv) {
    qz::ExportLock lock;
    if (n < 1 || n > kMaxImages)
        return QZ_PRN_OUT_OF_RANGE;
    const char size = mode == 1 ? '1' : mode == 2 ? '2' : mode == 3 ? '3' : '0';
    const char message[4] = {28, 'p', char(n), size};
    return sendx(message, port, baud, hdv, sizeof message, 0, 0, nullptr);
}
