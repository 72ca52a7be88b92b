// Port names to open channels and back: the open/close layer under sendx and rwPP. Nothing
// stays open between export calls; every step appends its lines to the diagnostic log.
#pragma once

#include "platform/platform.h"
#include "transport/channel_ops.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qz {

enum class Route { Usb, Tcp, Device };

// "usb" in any case -> USB; first non-blank character a digit -> TCP/IP; else a device.
// A null name is the empty name.
Route classifyPort(const char *name);

// Exactly four dot-separated groups of decimal digits, each 0..255. The address in host
// byte order (first group in the top byte).
std::optional<std::uint32_t> parseIPv4(const char *text);

// Probes the selected model, then the 15 rows of the USB model table. 0 opened, 1 none.
// Always rewrites the model label.
int openUSB(Handle &h);

// Searches the present USB printer interfaces for one whose path contains match (any, when
// match is null) and opens it. index ends as the interface taken, or 10000 when the search
// ran out.
Handle openDev(std::string *pathOut, int &index, const char *match);

// Opens a serial or parallel device (or takes the caller's handle hdv). 0 ready, 1 cannot
// open, 2/3 line settings not readable/writable, 4 DSR or CTS off, 5 timeouts not applied.
// On failure h is kInvalidHandle and nothing stays open.
int openCOM(const char *port, std::int32_t baud, std::int32_t hdv, Handle &h, bool purge);

// The label of the USB model table row with this product id (four lowercase hexadecimal
// digits), or nullptr when no row has it.
const char *usbModelLabel(const std::string &productId);

// Applies the library's read and write time limits. Nonzero on success.
int settimeout(Handle h);

// Connects to the dotted IPv4 address in port on tcpPort. 0 connected, 1 not an address,
// 2 sockets unavailable, 3 no socket or no connection.
int openTCP(const char *port, std::int32_t tcpPort, Socket &s);

void closeTCP(Socket s);

// Whether hdv names a caller's handle (0 and -1 mean none).
inline bool isCallersHandle(std::int32_t hdv) {
    return hdv != 0 && hdv != -1;
}

// One export call's open channel. Its operations are chosen once, when it opens; callers use
// them and never look at the kind of port behind them.
struct Channel {
    const ChannelOps *ops = &kDeviceChannel;
    Handle handle = kInvalidHandle;
    Socket socket = kInvalidSocket;
    bool ownsHandle = true; // false for the caller's handle, which stays open
    bool plainFile = false; // a regular file opened by name: cut after the job, written in one piece
};

// Classifies the port and opens it: USB probe, TCP (baud is the TCP port) or device (baud
// is the baud rate, hdv the caller's handle). The open step's result, 0 when open.
int openChannel(const char *port, std::int32_t baud, std::int32_t hdv, bool purge, Channel &ch);

// After a job's bytes are written: a regular file opened by name as the port is cut where the
// job ends, so it holds this job alone (cutting before the job would free and allocate its
// blocks again). Devices, FIFOs and the caller's handle are left as they are. False when the
// file could not be cut (the job failed).
bool endOfJob(const Channel &ch);

// Before a port the library opened is closed: waits until what the job wrote has left a
// terminal, so closing (and the next job's open) never throws it away. The job's own write
// time limit bounds the wait: nothing leaving for one piece's limit, or the limit of all
// bytes pieces of pieceSize in all, ends it; the rest is then discarded, a log line says so
// and the answer is false (a failed write). After a failed write (written false) nothing
// more is waited for: what is still queued is discarded. The caller's handle, sockets and
// plain files are left alone (true).
bool drainBeforeClose(const Channel &ch, std::uint32_t bytes, std::uint32_t pieceSize, bool written);

// Closes what openChannel opened; the caller's handle stays open.
void closeChannel(Channel &ch);

// Time limits of the TCP steps, in milliseconds.
constexpr std::uint32_t kConnectAttemptTimeoutMs = 3000;
constexpr int kConnectAttempts = 5000;
constexpr std::uint32_t kSocketSendTimeoutMs = 2000;
constexpr std::uint32_t kSocketReceiveTimeoutMs = 2000;

} // namespace qz
