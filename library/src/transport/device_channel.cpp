// The channel operations of a device handle: serial and parallel ports, USB printers, FIFOs and
// files. The handle's own time limits bound every read and write.
#include "transport/channel_ops.h"
#include "transport/ports.h"

#include "qz4100.h"
#include "support/log.h"

#include <algorithm>
#include <cstdint>

namespace qz {
namespace {

ChannelWrite write(const Channel &ch, const std::uint8_t *data, std::uint32_t n) {
    ChannelWrite w;
    w.ok = platform().write(ch.handle, data, n, w.count);
    w.written = w.whole = w.ok;
    return w;
}

ChannelWrite writePiece(const Channel &ch, const std::uint8_t *data, std::uint32_t n, bool) {
    return write(ch, data, n);
}

// Only what arrived counts; a device that answers nothing gives an empty reply.
ChannelRead readReply(const Channel &ch, std::uint8_t *reply, std::uint32_t capacity) {
    ChannelRead r;
    r.deviceOk = platform().read(ch.handle, reply, capacity, r.count);
    r.deviceCount = r.count;
    r.ok = true;
    return r;
}

ChannelRead readAnswer(const Channel &ch, std::uint8_t *reply, std::uint32_t size, std::uint32_t delayMs) {
    Platform &p = platform();
    p.sleepMs(delayMs);
    ChannelRead r;
    r.ok = r.deviceOk = p.read(ch.handle, reply, size, r.count);
    r.deviceCount = r.count;
    return r;
}

// The handle's own read limits do the timing (first byte within timeoutMs, then a quiet gap
// ends the reply); the handle's limits are put back afterwards.
bool readTimed(const Channel &ch, std::uint8_t *reply, std::uint32_t size, std::uint32_t timeoutMs,
               std::uint32_t &got) {
    Platform &p = platform();
    CommTimeouts saved;
    const bool hadLimits = p.getTimeouts(ch.handle, saved);
    CommTimeouts limits = hadLimits ? saved : kStandardTimeouts;
    limits.readInterval = QZ_QUERY_QUIET_MS;
    limits.readTotalMultiplier = 0;
    limits.readTotalConstant = timeoutMs;
    if (!p.setTimeouts(ch.handle, limits))
        return false;
    const bool ok = p.read(ch.handle, reply, size, got);
    p.setTimeouts(ch.handle, hadLimits ? saved : kStandardTimeouts);
    return ok;
}

Settle settle(const Channel &, std::uint64_t) {
    return Settle::Done;
}

bool drain(const Channel &ch, std::uint32_t bytes, std::uint32_t pieceSize, bool written) {
    if (ch.handle == kInvalidHandle || !ch.ownsHandle || ch.plainFile)
        return true;
    Platform &p = platform();
    CommTimeouts t = kStandardTimeouts;
    p.getTimeouts(ch.handle, t);
    pieceSize = std::max<std::uint32_t>(pieceSize, 1);
    const std::uint64_t pieces = std::max<std::uint64_t>((std::uint64_t(bytes) + pieceSize - 1) / pieceSize, 1);
    const std::uint64_t idle = std::uint64_t(t.writeTotalMultiplier) * std::min(bytes, pieceSize) + t.writeTotalConstant;
    const std::uint64_t total = std::uint64_t(t.writeTotalMultiplier) * bytes + t.writeTotalConstant * pieces;
    const auto limit = [written](std::uint64_t ms) {
        return written ? static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, UINT32_MAX)) : 0u;
    };
    p.clearLastError();
    const bool drained = p.drainOutput(ch.handle, limit(idle), limit(total));
    if (!drained)
        log::printf(" output not drained, limit=%lu ms, lerr=%lu \n", static_cast<unsigned long>(limit(total)),
                    static_cast<unsigned long>(p.lastError()));
    return drained;
}

void close(Channel &ch) {
    if (ch.handle != kInvalidHandle && ch.ownsHandle)
        platform().closeDevice(ch.handle);
    ch.handle = kInvalidHandle;
}

} // namespace

const ChannelOps kDeviceChannel{writePiece, write, readReply, readAnswer, readTimed, settle, drain, close};

} // namespace qz
