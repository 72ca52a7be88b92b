// The NV bit image exports: RegBitmap fills the registration list, DefBitmap converts every
// listed BMP file into one FS q message and sends it, PrnBitmap prints a defined image by
// number with FS p.
#include "bitmap.h"

#include "log.h"
#include "platform/platform.h"
#include "qz4100.h"
#include "state.h"

#include <cstring>
#include <limits>

namespace qz::bitmap {
namespace {

// 255 paths of at most 511 characters each, in registration order.
char g_paths[kMaxImages][kPathSlotBytes];
std::int32_t g_count = 0;

bool isEmpty(const char *text) {
    return text == nullptr || *text == '\0';
}

void append(const char *path) {
    std::memcpy(g_paths[g_count], path, std::strlen(path) + 1);
    ++g_count;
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
    for (std::int32_t i = 0; i < g_count; ++i) {
        const Status s = checkFile(g_paths[i]);
        if (s == Status::Unsupported)
            platform().messageBox(kUnsupportedTitle, kUnsupportedText);
        if (s != Status::Ok)
            return 6;
    }
    return 0;
}

std::int32_t define(const char *fnp, const char *port, std::int32_t baud, std::int32_t hdv) {
    CallLog callLog;
    qz::log::printf(" DefBitmap( %p, %p, %ld, %ld ), fc=%ld, tm=%ld \n", static_cast<const void *>(fnp),
                    static_cast<const void *>(port), long(baud), long(hdv), long(g_count),
                    platform().nowSeconds());
    if (fnp)
        qz::log::printf(" fnp=%s \n", fnp);
    if (port)
        qz::log::printf(" port=%s \n", port);

    if (g_count < 1 && isEmpty(fnp))
        return 7;
    if ((hdv == 0 || hdv == -1) && isEmpty(port))
        return 5;
    if (!isEmpty(fnp) && std::strlen(fnp) < kPathSlotBytes - 1) {
        if (g_count >= kMaxImages)
            return kListFull; // the path does not fit: nothing is appended, nothing is sent
        append(fnp);
    }
    if (g_count < 1)
        return 7;

    for (std::int32_t i = 0; i < g_count; ++i) {
        qz::log::printf(" fn[%ld]: %s \n", long(i), g_paths[i]);
        if (!canOpen(g_paths[i]))
            return 2;
    }
    qz::log::printf("\n");
    qz::log::flush();

    std::uint64_t sizes[kMaxImages];
    std::uint64_t length = 3;
    for (std::int32_t i = 0; i < g_count; ++i) {
        sizes[i] = bitmapSize(g_paths[i]);
        if (sizes[i] < 12)
            return 2;
        // Claimed sizes can be near 2^61 each: the sum stops at the largest signed value.
        const std::uint64_t most = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        length = sizes[i] > most - length ? most : length + sizes[i];
    }
    qz::log::printf(" len=%ld \n", asLong(length));
    if (const std::int32_t rc = checkFiles(); rc != 0)
        return rc;

    // sendx takes the length as a 32-bit count.
    if (length > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return 3;
    Message message;
    message.bytes = static_cast<std::uint8_t *>(allocate(std::size_t(length)));
    if (!message.bytes)
        return 3;
    Workspace ws;
    std::uint64_t offset = 3;
    for (std::int32_t i = 0; i < g_count; ++i) {
        const Status s =
            convertBitmap(g_paths[i], message.bytes + offset, sizes[i], state().darknessThreshold, ws);
        if (s == Status::NoMemory)
            return 3;
        if (s == Status::Unsupported)
            platform().messageBox(kUnsupportedTitle, kUnsupportedText);
        if (s != Status::Ok)
            return 6;
        offset += sizes[i];
    }
    message.bytes[0] = 28;
    message.bytes[1] = 'q';
    message.bytes[2] = std::uint8_t(g_count);

    callLog.close();
    if (sendx(reinterpret_cast<const char *>(message.bytes), port, baud, hdv, std::int32_t(length), 0, 0,
              nullptr) != 0)
        return 4;
    g_count = 0;
    return 0;
}

} // namespace
} // namespace qz::bitmap

using namespace qz::bitmap;

int32_t QZ_CALL RegBitmap(const char *path) {
    if (path == nullptr || *path == '\0') {
        g_count = 0;
        return 0;
    }
    if (g_count >= kMaxImages)
        return kListFull;
    if (std::strlen(path) > kPathSlotBytes - 1)
        return kPathTooLong;
    append(path);
    return g_count;
}

int32_t QZ_CALL DefBitmap(const char *fnp, const char *port, int32_t baud, int32_t hdv) {
    return define(fnp, port, baud, hdv);
}

int32_t QZ_CALL PrnBitmap(int32_t n, int32_t mode, const char *port, int32_t baud, int32_t hdv) {
    if (n < 1 || n > kMaxImages)
        return 3;
    const char size = mode == 1 ? '1' : mode == 2 ? '2' : mode == 3 ? '3' : '0';
    const char message[4] = {28, 'p', char(n), size};
    return sendx(message, port, baud, hdv, sizeof message, 0, 0, nullptr);
}
