// The channel operations of a TCP/IP connection: sends and receives with their own time limits,
// the printer paced between pieces of a job, and a pause before the connection goes down.
#include "transport/channel_ops.h"
#include "transport/ports.h"

#include "qz4100.h"
#include "support/log.h"
#include "support/progress.h"

#include <algorithm>
#include <chrono>

namespace qz {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPacingSleepMs = 20;
constexpr int kPacingRounds = 20;
constexpr std::uint32_t kCloseDelayDivisor = 7; // ms of pause before a TCP close per byte
constexpr std::uint32_t kAcknowledgeWaitMs = 2000;
constexpr std::uint32_t kAcknowledgePollMs = 10;

// Before every TCP chunk but the first, wait (20 ms per round, at most 20 rounds) until the
// mark query succeeds with a count of at most 1; gives the printer time to take the data.
void paceSocket(Socket s, bool firstChunk, int &skrv) {
    Platform &p = platform();
    std::uint32_t count = 1;
    int rounds = 0;
    if (!firstChunk) {
        do {
            skrv = p.socketAtMark(s, count);
            p.sleepMs(kPacingSleepMs);
            ++rounds;
        } while ((skrv != 0 || count > 1) && rounds < kPacingRounds);
    }
    log::printf(" k=%d, skrv=%d, nob=%lu \n", rounds, skrv, static_cast<unsigned long>(count));
}

// After the close pause: the printer has up to 2 s more to acknowledge what was sent. False
// when bytes are still unacknowledged then (the job did not arrive whole).
bool waitAcknowledged(Socket s) {
    Platform &p = platform();
    std::uint32_t queued = 0;
    if (!p.socketUnacknowledged(s, queued) || queued == 0)
        return true;
    std::uint32_t waited = 0;
    for (; waited < kAcknowledgeWaitMs && queued > 0; waited += kAcknowledgePollMs) {
        p.sleepMs(kAcknowledgePollMs);
        if (!p.socketUnacknowledged(s, queued))
            return true;
    }
    log::printf(" unacked=%lu after %lu ms \n", static_cast<unsigned long>(queued),
                static_cast<unsigned long>(waited));
    return queued == 0;
}

ChannelWrite write(const Channel &ch, const std::uint8_t *data, std::uint32_t n) {
    ChannelWrite w;
    w.skrv = platform().socketSend(ch.socket, data, n, kSocketSendTimeoutMs);
    w.written = w.skrv >= 0;
    w.whole = w.skrv == static_cast<int>(n);
    return w;
}

ChannelWrite writePiece(const Channel &ch, const std::uint8_t *data, std::uint32_t n, bool first) {
    int skrv = 0;
    paceSocket(ch.socket, first, skrv);
    return write(ch, data, n);
}

ChannelRead readReply(const Channel &ch, std::uint8_t *reply, std::uint32_t capacity) {
    ChannelRead r;
    r.received = platform().socketReceive(ch.socket, reply, capacity, kSocketReceiveTimeoutMs);
    r.ok = r.received >= 0;
    r.count = r.ok ? static_cast<std::uint32_t>(r.received) : 0;
    return r;
}

// A printer on the network answers later than one on a cable: the pause is taken twice.
ChannelRead readAnswer(const Channel &ch, std::uint8_t *reply, std::uint32_t size, std::uint32_t delayMs) {
    Platform &p = platform();
    p.sleepMs(delayMs);
    p.sleepMs(delayMs);
    return readReply(ch, reply, size);
}

// Receive until the buffer is full, the quiet gap passes after a byte, or the time limit
// passes.
bool readTimed(const Channel &ch, std::uint8_t *reply, std::uint32_t size, std::uint32_t timeoutMs,
               std::uint32_t &got) {
    Platform &p = platform();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    got = 0;
    while (got < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        const auto wait =
            static_cast<std::uint32_t>(got == 0 ? left : std::min<long long>(left, QZ_QUERY_QUIET_MS));
        const int n = p.socketReceive(ch.socket, reply + got, size - got, wait);
        if (n < 0)
            return false;
        if (n == 0) {
            if (got > 0)
                break; // quiet after the reply
            continue;  // nothing yet: wait on until the deadline
        }
        got += static_cast<std::uint32_t>(n);
    }
    return true;
}

// Give the printer time to take the data before the connection goes down.
Settle settle(const Channel &ch, std::uint64_t closeBytes) {
    const std::uint64_t pauseMs = closeBytes / kCloseDelayDivisor;
    if (!progress::pause(static_cast<std::uint32_t>(std::min<std::uint64_t>(pauseMs, 0xffffffffu))))
        return Settle::PauseCancelled;
    return waitAcknowledged(ch.socket) ? Settle::Done : Settle::NotAcknowledged;
}

bool drain(const Channel &, std::uint32_t, std::uint32_t, bool) {
    return true;
}

void close(Channel &ch) {
    if (ch.socket != kInvalidSocket)
        closeTCP(ch.socket);
    ch.socket = kInvalidSocket;
}

} // namespace

const ChannelOps kSocketChannel{writePiece, write, readReply, readAnswer, readTimed, settle, drain, close};

} // namespace qz
