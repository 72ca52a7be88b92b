// What an open channel does on the wire, chosen once when it opens (one table for each kind of
// channel, as openChannel picks it): the exports call these operations and never ask which
// kind of channel they hold. A new transport is a new table beside these two.
#pragma once

#include <cstdint>

namespace qz {

struct Channel;

// One write, with what the diagnostic log shows of it.
struct ChannelWrite {
    bool written = false;    // the channel took the bytes (a socket: the send did not fail)
    bool whole = false;      // every byte was taken
    bool ok = false;         // the device write's own result (false on a socket)
    std::uint32_t count = 0; // the device write's count (0 on a socket)
    int skrv = 0;            // the socket send's result (0 on a device)
};

// One read, with what the diagnostic log shows of it.
struct ChannelRead {
    bool ok = false;               // the read did not fail
    std::uint32_t count = 0;       // bytes delivered
    bool deviceOk = false;         // the device read's own result (false on a socket)
    std::uint32_t deviceCount = 0; // the device read's count (0 on a socket)
    int received = 0;              // the socket receive's result (0 on a device)
};

// How a job settled after it went out whole.
enum class Settle { Done, PauseCancelled, NotAcknowledged };

struct ChannelOps {
    // A piece of sendx's job; first tells the first piece (a socket waits before every other
    // piece until the printer has taken the last one).
    ChannelWrite (*writePiece)(const Channel &ch, const std::uint8_t *data, std::uint32_t n, bool first);
    // A command written at once (rwPP, qzQuery).
    ChannelWrite (*write)(const Channel &ch, const std::uint8_t *data, std::uint32_t n);
    // sendx's reply: what arrives within the channel's standard limits. A device that answers
    // nothing gives an empty reply, not a failure.
    ChannelRead (*readReply)(const Channel &ch, std::uint8_t *reply, std::uint32_t capacity);
    // rwPP's answer of up to size bytes, after its pause of delayMs (a socket waits twice as
    // long).
    ChannelRead (*readAnswer)(const Channel &ch, std::uint8_t *reply, std::uint32_t size, std::uint32_t delayMs);
    // qzQuery's reply: the first byte within timeoutMs, then until a quiet gap or a full buffer.
    bool (*readTimed)(const Channel &ch, std::uint8_t *reply, std::uint32_t size, std::uint32_t timeoutMs,
                      std::uint32_t &got);
    // After a job went out whole: a socket gives the printer time to take closeBytes bytes
    // before the connection goes down (the progress callback may cancel the pause) and waits
    // for them to be acknowledged; a device has nothing to wait for.
    Settle (*settle)(const Channel &ch, std::uint64_t closeBytes);
    // Before a port the library opened is closed: a terminal's output drains within the job's
    // own write time limit (see drainBeforeClose in ports.h); sockets have nothing to drain.
    bool (*drain)(const Channel &ch, std::uint32_t bytes, std::uint32_t pieceSize, bool written);
    // Closes what the open step opened; the caller's handle stays open.
    void (*close)(Channel &ch);
};

// The two tables: serial, parallel, USB, FIFOs and files through a device handle; TCP/IP
// through a socket.
extern const ChannelOps kDeviceChannel;
extern const ChannelOps kSocketChannel;

} // namespace qz
