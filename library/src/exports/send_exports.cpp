// The send and query exports: sendx, sendy, rwPP, and the model and threshold settings.
#include "qz4100.h"

#include "exports/commands.h"
#include "support/export_lock.h"
#include "support/log.h"
#include "transport/ports.h"
#include "support/progress.h"
#include "support/state.h"
#include "support/text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace qz {
namespace {

constexpr std::uint32_t kChunkSize = 512;
constexpr std::uint32_t kQueryReplySize = 16;
constexpr std::uint32_t kQueryReplyDelayMs = 200;
// The longest value appended to an extended command: the command buffer holds 64 bytes.
constexpr std::size_t kMaxExtendedValue = 59;

const char *shown(const char *text) {
    return text ? text : "(null)";
}

// The format is applied to one byte at a time. The early return spares a long job the loop when
// logging is off.
void logBytes(const char *format, const std::uint8_t *data, std::uint32_t size) {
    if (!log::enabled())
        return;
    for (std::uint32_t i = 0; i < size; ++i)
        log::printf(format, data[i]);
}

// A length below 1 means that the data ends at its first zero byte, so binary data containing
// zeros needs an explicit length. Null data gives an empty job whatever the length says.
std::uint32_t jobLength(const char *data, std::int32_t len) {
    if (!data)
        return 0;
    return len >= 1 ? static_cast<std::uint32_t>(len) : static_cast<std::uint32_t>(std::strlen(data));
}

enum class SendOutcome { Sent, WriteFailed, Cancelled };

// Where a piece of bytes stands in its job: the bytes written before it, and the job's length
// for the progress callback (-1 when not known).
struct JobPlace {
    // Counts the whole job, not the current buffer: a streamed job calls sendChunks once per
    // piece, and both the progress figures and the mark for the first write have to carry on
    // across these calls.
    std::uint64_t before = 0;
    std::int64_t total = 0;
};

// A total of 3,000,000,000 is passed on as -1, while the count of bytes done is passed unchanged.
bool reportSent(std::uint64_t done, std::int64_t total) {
    // A total the callback cannot hold is not known to it: -1.
    return progress::report(QZ_PROGRESS_SENDING, done, total > std::numeric_limits<std::int32_t>::max() ? -1 : total);
}

// Writes the bytes in 512-byte chunks (a plain file, which no printer paces, in one piece),
// telling the progress callback after each; stops at a failed write or when the callback
// cancels (the rest is not sent).
SendOutcome sendChunks(const Channel &ch, const std::uint8_t *data, std::uint32_t n, const JobPlace &place) {
    // A 1200-byte job to a printer goes out as 512, 512 and 176 bytes. An empty job never enters
    // the loop and counts as sent.
    Platform &p = platform();
    const std::uint32_t pieceSize = ch.plainFile ? std::max<std::uint32_t>(n, 1) : kChunkSize;
    for (std::uint32_t offset = 0; offset < n;) {
        const std::uint32_t chunk = std::min(pieceSize, n - offset);
        // Cleared first so that the error code logged below belongs to this write and not to an
        // earlier call.
        p.clearLastError();
        // The last argument is true just for the first bytes of the whole job; in a later streamed
        // piece, offset is 0 but place.before is not.
        const ChannelWrite w = ch.ops->writePiece(ch, data + offset, chunk, place.before + offset == 0);
        log::printf(" WriteFile( %ld ), ok=%d, nob=%lu, skrv=%d, wsae=%d, lerr=%lx \n",
                    static_cast<long>(chunk), w.ok, static_cast<unsigned long>(w.count), w.skrv,
                    p.lastSocketError(), static_cast<unsigned long>(p.lastError()));
        if (!w.written)
            return SendOutcome::WriteFailed;
        offset += chunk;
        // The callback is asked after the last chunk as well, so a job can end as cancelled with
        // all of its bytes written.
        if (!reportSent(place.before + offset, place.total))
            return SendOutcome::Cancelled;
    }
    return SendOutcome::Sent;
}

} // namespace
} // namespace qz

using namespace qz;

extern "C" {

// Sends one job from memory and, if wanted, reads a reply: open, write, end the job, read, settle,
// drain, close. Once the channel is open, a failure only clears ok and the function runs on to the
// close. Optional steps are skipped, but ending the job and draining are not.
int32_t QZ_CALL sendx(const char *data, const char *port, int32_t baud, int32_t hdv, int32_t len,
                      int32_t wait, int32_t size, char *reply) {
    // DefBitmap and PrnBitmap already hold this lock when they call sendx, so it has to let the
    // same thread take it again.
    ExportLock lock;
    log::Scope logScope;
    Platform &p = platform();
    const std::uint32_t n = jobLength(data, len);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(data);
    log::printf("\n in sendx: port=%s, baud=%ld, hdv=%ld, len=%ld, tm=%ld \n", shown(port),
                static_cast<long>(baud), static_cast<long>(hdv), static_cast<long>(n), p.nowSeconds());
    logBytes(" %x", bytes, n);
    log::printf("\n");
    log::flush();

    Channel ch;
    if (openChannel(port, baud, hdv, true, ch) != 0)
        return QZ_SEND_OPEN_FAILED;

    // The callback is asked once with 0 bytes done, which lets it cancel before anything is
    // written.
    const SendOutcome sent =
        progress::report(QZ_PROGRESS_SENDING, 0, n) ? sendChunks(ch, bytes, n, JobPlace{0, n}) : SendOutcome::Cancelled;
    bool ok = sent == SendOutcome::Sent;
    const bool cancelled = sent == SendOutcome::Cancelled;
    if (cancelled)
        log::printf(" cancelled by the progress callback \n");
    // Ending the job stands left of && so that it happens even after a failed or cancelled write.
    ok = endOfJob(ch) && ok;
    log::printf(" data out at %ld \n", p.nowSeconds());
    log::flush();

    // Any nonzero wait asks for a reply. A negative one reads without sleeping, because the pause
    // below is clamped to 0.
    const bool wantsReply = wait != 0 && reply != nullptr;
    ChannelRead r;
    bool replyRead = false;
    if (ok && wantsReply) {
        p.sleepMs(static_cast<std::uint32_t>(std::max(wait, 0)));
        r = ch.ops->readReply(ch, reinterpret_cast<std::uint8_t *>(reply),
                              static_cast<std::uint32_t>(std::max(size, 0)));
        ok = r.ok;
        replyRead = true;
    }

    // The channel settles the job (a socket gives the printer time to take it before the
    // connection goes down); a failed or cancelled job has nothing left to take.
    if (ok) {
        // When a reply was read, the settling is based on the number of reply bytes; otherwise on
        // the length of the job.
        const Settle settled = ch.ops->settle(ch, replyRead ? r.count : n);
        if (settled == Settle::PauseCancelled)
            log::printf(" close pause cancelled by the progress callback \n");
        ok = settled == Settle::Done;
    }
    // The last argument separates the two ways of stopping early: after a cancel the chunks
    // already written went through, after a failed write the last one did not.
    ok = drainBeforeClose(ch, n, kChunkSize, sent != SendOutcome::WriteFailed) && ok;
    closeChannel(ch);

    log::printf(" out sendx at %ld \n", p.nowSeconds());
    if (wantsReply) {
        log::printf("\n sendx=%d, port=%s, baud=%ld, dw=%ld, nob=%lu \n", ok, shown(port),
                    static_cast<long>(baud), static_cast<long>(r.received),
                    static_cast<unsigned long>(r.count));
        logBytes(" %x ", reinterpret_cast<const std::uint8_t *>(reply), r.count);
        log::printf("\n");
    }
    // A job cancelled by the callback gives the same result as a failed one; only the log tells
    // them apart.
    return ok ? QZ_SEND_OK : QZ_SEND_IO_FAILED;
}

// Accepts the parameters of sendx but uses none of them: nothing is opened or sent, and the result
// is success.
int32_t QZ_CALL sendy(const char *, const char *, int32_t, int32_t, int32_t, int32_t, int32_t, char *) {
    ExportLock lock;
    return QZ_SEND_OK;
}

// Sends a job of any length by pulling it from the caller piece by piece. The read callback runs
// with the channel open and the export lock held, so a slow callback keeps both occupied.
int32_t QZ_CALL qzSendStream(QzReadCallback read, void *context, int64_t length, const char *port, int32_t baud,
                             int32_t hdv) {
    ExportLock lock;
    log::Scope logScope;
    Platform &p = platform();
    log::printf("\n in qzSendStream: port=%s, baud=%ld, hdv=%ld, length=%lld, tm=%ld \n", shown(port),
                static_cast<long>(baud), static_cast<long>(hdv), static_cast<long long>(length), p.nowSeconds());
    log::flush();
    if (!read || (!port && !isCallersHandle(hdv)))
        return QZ_STREAM_BAD_ARGUMENTS;

    Channel ch;
    if (openChannel(port, baud, hdv, true, ch) != 0)
        return QZ_STREAM_OPEN_FAILED;

    // One piece at a time: the memory held is this buffer, whatever the job's length.
    std::vector<std::uint8_t> piece(QZ_STREAM_PIECE);
    // A negative length means that the caller does not know the total. The length serves the log
    // and the progress reports only; what ends the job is the read callback.
    const std::int64_t total = length < 0 ? -1 : length;
    std::uint64_t sent = 0;
    SendOutcome outcome = reportSent(0, total) ? SendOutcome::Sent : SendOutcome::Cancelled;
    bool inputFailed = false;
    while (outcome == SendOutcome::Sent) {
        const std::int32_t n = read(reinterpret_cast<char *>(piece.data()), QZ_STREAM_PIECE, context);
        // Zero ends the input normally and a negative value reports that it failed. Either way the
        // pieces already sent stay sent.
        if (n <= 0) {
            inputFailed = n < 0;
            break;
        }
        // Limits the count to the buffer's size, so a callback that claims more than it was
        // offered cannot make the write run past the end.
        const auto size = static_cast<std::uint32_t>(std::min<std::int32_t>(n, QZ_STREAM_PIECE));
        outcome = sendChunks(ch, piece.data(), size, JobPlace{sent, total});
        // Only pieces written in full are added, so after a failure or a cancel the logged total
        // leaves out the chunks of the last piece that did go out.
        if (outcome == SendOutcome::Sent)
            sent += size;
    }
    log::printf(" streamed %llu bytes, outcome=%d, input failed=%d \n", static_cast<unsigned long long>(sent),
                static_cast<int>(outcome), inputFailed);
    bool ok = outcome == SendOutcome::Sent;
    ok = endOfJob(ch) && ok;
    // After failed input the job is still ended above, but the settling is skipped because the job
    // is incomplete.
    if (ok && !inputFailed)
        ok = ch.ops->settle(ch, sent) == Settle::Done; // the close pause of sendx, on every byte
    closeChannel(ch);
    log::printf(" out qzSendStream at %ld \n", p.nowSeconds());
    // Tested before ok, so failed input is reported as such even if ending the job failed too.
    if (inputFailed)
        return QZ_STREAM_INPUT_FAILED;
    return ok ? QZ_STREAM_SENT : QZ_STREAM_IO_FAILED;
}

// For a query, buf receives the reply and needs room for 16 bytes. In extended mode it supplies
// the zero-terminated value to write and is not changed.
int32_t QZ_CALL rwPP(int32_t idx, char *buf, const char *port, int32_t baud, int32_t hdv) {
    ExportLock lock;
    log::Scope logScope;
    Platform &p = platform();
    log::printf("\n in rwPP, idx=%ld, buf=%p, port=%s, baud=%ld, hdv=%ld, tm=%ld \n", static_cast<long>(idx),
                static_cast<void *>(buf), shown(port), static_cast<long>(baud), static_cast<long>(hdv),
                p.nowSeconds());

    // The baud value doubles as a mode switch; in extended mode it is replaced by the TCP port
    // before the channel is opened.
    const bool extended = baud == kExtendedModeBaud;
    // Extended mode skips the upper index limit here so that the next test can give its own
    // result: index 30 is a bad argument with an ordinary baud, but an index out of range in
    // extended mode.
    if (!buf || idx < 1 || (idx > kLastQueryIndex && idx != kStatusIndex && !extended) ||
        (!port && !isCallersHandle(hdv)))
        return QZ_RWPP_BAD_ARGUMENTS;
    if (extended && (idx < kFirstExtendedIndex || idx > kLastExtendedIndex))
        return QZ_RWPP_INDEX_RANGE;

    std::string command = extended ? extendedCommand(idx) : queryCommand(idx);
    // Catches the valid extended indexes without a command, 51 to 54 and 58.
    if (command.empty())
        return QZ_RWPP_EMPTY_COMMAND;
    if (extended) {
        // Looks one character beyond the limit: a result of 60 means too long, while 59 still
        // fits, making 63 characters with the four-byte command.
        const std::size_t valueLength = boundedLength(buf, kMaxExtendedValue + 1);
        if (valueLength > kMaxExtendedValue)
            return QZ_RWPP_EMPTY_COMMAND;
        command.append(buf, valueLength);
        baud = kExtendedModeTcpPort;
    }
    log::printf(" cmds= ");
    logBytes(" %x", reinterpret_cast<const std::uint8_t *>(command.data()),
             static_cast<std::uint32_t>(command.size()));
    log::printf("\n");
    log::flush();

    Channel ch;
    if (openChannel(port, baud, hdv, false, ch) != 0)
        return QZ_SEND_OPEN_FAILED;

    const auto *cmd = reinterpret_cast<const std::uint8_t *>(command.data());
    const auto cmdLength = static_cast<std::uint32_t>(command.size());
    const ChannelWrite w = ch.ops->write(ch, cmd, cmdLength);
    const bool ok = w.ok;
    log::printf(" WriteFile( %ld ), nob=%lu, ok=%d, skrv=%d, tm=%ld \n", static_cast<long>(cmdLength),
                static_cast<unsigned long>(w.count), w.ok, w.skrv, p.nowSeconds());
    const bool cut = endOfJob(ch);
    bool success = w.written && cut;

    // Index 23 is a parameter write (GS g 8) placed at the end of the query table, and the
    // extended commands are writes too, so none of them waits for an answer.
    const bool readsReply = idx <= 22 || idx == kStatusIndex;
    if (success && readsReply) {
        auto *reply = reinterpret_cast<std::uint8_t *>(buf);
        const ChannelRead r = ch.ops->readAnswer(ch, reply, kQueryReplySize, kQueryReplyDelayMs);
        success = r.ok;
        log::printf(" ReadFile( 16 ), nob=%lu, ok=%d, skrv=%d, buf0=%x, tm=%ld \n",
                    static_cast<unsigned long>(r.deviceCount), r.deviceOk, r.received,
                    static_cast<unsigned>(reply[0]), p.nowSeconds());
    }

    // The drain gets the ok flag of the write, not the overall success, so a missing answer does
    // not make the command look unwritten.
    success = drainBeforeClose(ch, cmdLength, cmdLength, ok) && success;
    closeChannel(ch);
    log::printf(" out rwpp, tm=%ld \n", p.nowSeconds());
    return success ? QZ_SEND_OK : QZ_SEND_IO_FAILED;
}

// Selects the USB device to look for by model name, ignoring case. A null or unknown name leaves
// the earlier choice in place and also returns 0, so the caller cannot tell from the result.
int32_t QZ_CALL setModel(const char *key) {
    ExportLock lock;
    struct ModelKey {
        const char *key;
        const char *productId;
    };
    static constexpr ModelKey kKeys[] = {
        {"qz3240", "5a11"},    {"qz4100", "5a10"},    {"qz1650", "5a13"},
        {"qzkw3", "5a12"},     {"qz1310f", "5a14"},   {"qzkw3-usb", "5a15"},
        {"qzrb3-usb", "5a16"}, {"qzrb2-usb", "5a17"}, {"rb7700", "5a18"},
    };
    if (!key)
        return 0;
    for (const ModelKey &k : kKeys)
        if (equalsIgnoringCase(key, k.key)) {
            state().usbMatch = usbMatchFor(k.productId);
            break;
        }
    return 0;
}

int32_t QZ_CALL getModel(char *label) {
    ExportLock lock;
    if (label) {
        const std::string &l = state().modelLabel;
        // Copies the terminating zero as well. No size is passed in, so the caller must provide
        // room for the whole label plus one byte.
        std::memcpy(label, l.c_str(), l.size() + 1);
    }
    return 0;
}

int32_t QZ_CALL setColor(int32_t threshold) {
    ExportLock lock;
    // Keeps the low eight bits instead of clamping: 256 becomes 0, 300 becomes 44 and -1 becomes
    // 255. DefBitmap uses the value for its BMP files, and so do classic image conversions called
    // with threshold -1.
    state().darknessThreshold = static_cast<std::uint8_t>(threshold & 0xff);
    return 0;
}

} // extern "C"
