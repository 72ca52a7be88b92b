// qzQuery: one command written, its reply read within a time limit. For the printer's answers
// that rwPP's fixed table lacks (DLE EOT 2 to 4, GS r, GS I with any parameter, ...).
#include "qz4100.h"
#include "support/export_lock.h"

#include "support/log.h"
#include "transport/ports.h"

#include <cstdint>

namespace qz {
namespace {

// Either a port name or a handle that the caller opened must be given. Both limits on the command
// length and the timeout are inclusive, and the reply needs room for at least one byte.
bool validArguments(const char *command, std::int32_t commandLength, const char *port, std::int32_t hdv,
                    std::int32_t timeoutMs, const char *reply, std::int32_t replySize,
                    const std::int32_t *replyCount) {
    return command && commandLength >= 1 && commandLength <= QZ_QUERY_MAX_COMMAND && reply && replyCount &&
           replySize >= 1 && timeoutMs >= 1 && timeoutMs <= QZ_QUERY_MAX_TIMEOUT_MS &&
           (port || isCallersHandle(hdv));
}

} // namespace
} // namespace qz

using namespace qz;

extern "C" int32_t QZ_CALL qzQuery(const char *command, int32_t commandLength, const char *port, int32_t baud,
                                   int32_t hdv, int32_t timeoutMs, char *reply, int32_t replySize,
                                   int32_t *replyCount) {
    qz::ExportLock lock;
    log::Scope logScope;
    Platform &p = platform();
    log::printf("\n in qzQuery: port=%s, baud=%ld, hdv=%ld, len=%ld, timeout=%ld, tm=%ld \n",
                port ? port : "(null)", static_cast<long>(baud), static_cast<long>(hdv),
                static_cast<long>(commandLength), static_cast<long>(timeoutMs), p.nowSeconds());
    // Cleared before the arguments are checked, so a refused call or a failed open also leaves a
    // count of 0.
    if (replyCount)
        *replyCount = 0;
    if (!validArguments(command, commandLength, port, hdv, timeoutMs, reply, replySize, replyCount))
        return QZ_QUERY_BAD_ARGUMENTS;
    const auto *cmd = reinterpret_cast<const std::uint8_t *>(command);
    // The bytes are logged only after the check, because only then are the pointer and the length
    // known to be usable.
    for (int32_t i = 0; i < commandLength; ++i)
        log::printf(" %x", cmd[i]);
    log::printf("\n");
    log::flush();

    Channel ch;
    if (openChannel(port, baud, hdv, true, ch) != 0)
        return QZ_QUERY_OPEN_FAILED;

    auto *buffer = reinterpret_cast<std::uint8_t *>(reply);
    const auto size = static_cast<std::uint32_t>(replySize);
    const auto limit = static_cast<std::uint32_t>(timeoutMs);
    std::uint32_t got = 0;
    const auto length = static_cast<std::uint32_t>(commandLength);
    const bool wrote = ch.ops->write(ch, cmd, length).whole;
    // A plain file as the port holds the command alone afterwards, as after sendx and rwPP.
    bool ok = wrote && endOfJob(ch);
    // The reply is awaited only if the whole command went out and the job was ended without error;
    // otherwise the call would spend the time limit on an answer to an incomplete command.
    if (ok)
        ok = ch.ops->readTimed(ch, buffer, size, limit, got);
    // The drain stands left of && so that it runs after a failure as well.
    ok = drainBeforeClose(ch, length, length, wrote) && ok;
    closeChannel(ch);

    log::printf(" out qzQuery: ok=%d, nob=%lu, tm=%ld \n", ok, static_cast<unsigned long>(got),
                p.nowSeconds());
    for (std::uint32_t i = 0; i < got; ++i)
        log::printf(" %x", buffer[i]);
    log::printf("\n");
    *replyCount = static_cast<int32_t>(got);
    // The count is already stored here, so bytes that arrived before a failure are still reported
    // along with the error.
    if (!ok)
        return QZ_QUERY_IO_FAILED;
    // Silence until the time limit has its own result and is not treated as an I/O failure.
    return got > 0 ? QZ_QUERY_REPLIED : QZ_QUERY_NO_REPLY;
}
