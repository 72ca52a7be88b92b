// Everything the library's portable core asks of the operating system goes through this one
// interface. The core never includes a system header; a backend per system implements it
// (posix.cpp here), and unit tests install a scripted fake with setPlatform().
//
// The operations mirror what the core needs step by step: device handles with serial line
// settings, timeouts, purge and modem lines; USB printer enumeration; stream sockets; clock,
// sleep, the log path and the message box. Error codes ("last error") are the backend's own
// numbers and are only ever written to the diagnostic log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

// A device handle (a file descriptor on POSIX). kInvalidHandle marks "none".
using Handle = std::intptr_t;
constexpr Handle kInvalidHandle = -1;

// A stream socket. kInvalidSocket marks "none".
using Socket = std::intptr_t;
constexpr Socket kInvalidSocket = -1;

// Read and write time limits of a device handle, in milliseconds. A read of n bytes ends
// when readTotalMultiplier * n + readTotalConstant has passed, or when more than
// readInterval passes between two bytes; a write of n bytes gives up after
// writeTotalMultiplier * n + writeTotalConstant. Nothing ever waits without a limit: a zero
// total means "take what can be done at once".
struct CommTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

// The limits every device handle has until they are set otherwise, so that a handle the
// library did not configure (the caller's, a USB node) can never hang a call either.
constexpr CommTimeouts kStandardTimeouts{1, 1, 1, 0, 2000};

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };
enum class LineControl : std::uint8_t { Disable, Enable, Handshake, Toggle };

// Serial line settings as the core reads, changes and writes them back.
struct LineSettings {
    std::uint32_t baud = 0;
    std::uint8_t dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool binary = true;
    bool ctsOutputFlow = false;
    bool dsrOutputFlow = false;
    LineControl dtrControl = LineControl::Enable;
    bool dsrSensitivity = false;
    bool xonXoffOutput = false;
    bool xonXoffInput = false;
    LineControl rtsControl = LineControl::Enable;
    bool abortOnError = false;
};

// Modem status bits reported by modemStatus().
constexpr std::uint32_t kModemCtsOn = 0x10;
constexpr std::uint32_t kModemDsrOn = 0x20;
constexpr std::uint32_t kModemRingOn = 0x40;
constexpr std::uint32_t kModemDcdOn = 0x80;

// One present USB printer interface. path is what the model match strings are searched in
// ("usb#vid_xxxx&pid_yyyy#..."); node is the device to open.
struct UsbInterface {
    std::string path;
    std::string node;
};

enum class ConnectResult { Connected, AlreadyConnected, Failed, TimedOut };

// The "last error" value the enumeration reports when it runs out of interfaces.
constexpr std::uint32_t kErrorNoMoreItems = 259;

class Platform {
public:
    virtual ~Platform() = default;

    // --- clock, sleep, log, message box
    virtual long nowSeconds() = 0; // seconds since 1 January 1970
    virtual void sleepMs(std::uint32_t ms) = 0;
    virtual std::string logPath() = 0;
    virtual void messageBox(const char *title, const char *text) = 0;

    // --- last error of the most recent device or enumeration operation
    virtual std::uint32_t lastError() = 0;
    virtual void clearLastError() = 0;

    // --- device handles
    // The device a port name stands for ("COM3", "LPT1", "/dev/ttyUSB0", ...).
    virtual std::string devicePath(const std::string &portName) = 0;
    // Opens an existing device for reading and writing; exclusive keeps others out while it
    // is open. Returns kInvalidHandle on failure (lastError tells why).
    virtual Handle openDevice(const std::string &path, bool exclusive) = 0;
    virtual void closeDevice(Handle h) = 0;
    // Whether the handle is a serial line that takes line settings and has modem lines.
    virtual bool isSerialLine(Handle h) = 0;
    virtual bool getTimeouts(Handle h, CommTimeouts &out) = 0;
    virtual bool setTimeouts(Handle h, const CommTimeouts &in) = 0;
    // Discards pending input (stale replies). Output already written is never discarded: it
    // may still be on its way to the printer from the job before.
    virtual bool purge(Handle h) = 0;
    virtual bool getLineSettings(Handle h, LineSettings &out) = 0;
    virtual bool setLineSettings(Handle h, const LineSettings &in) = 0;
    virtual bool modemStatus(Handle h, std::uint32_t &bits) = 0;
    // Writes within the handle's write time limit. Succeeds only when every byte was
    // written; written tells how many were.
    virtual bool write(Handle h, const std::uint8_t *data, std::uint32_t size, std::uint32_t &written) = 0;
    // Reads up to size bytes within the handle's read time limits. Running out of time is
    // not a failure: got tells how many bytes arrived (maybe 0).
    virtual bool read(Handle h, std::uint8_t *data, std::uint32_t size, std::uint32_t &got) = 0;
    // Waits until what was written to a terminal has left it: the system's output queue is
    // empty and the line driver has sent it. Gives up when nothing has left for idleMs, or
    // when totalMs have passed in all; what is still queued is then discarded (so that
    // closing the handle cannot wait on it) and the answer is false. A handle that is not a
    // terminal has nothing to wait for: true at once.
    virtual bool drainOutput(Handle h, std::uint32_t idleMs, std::uint32_t totalMs) = 0;
    // Whether an opened port is a plain file on disk (not a device, FIFO or socket).
    virtual bool isRegularFile(Handle h) = 0;
    // Cuts a plain file opened as a port at its current position (the end of what was just
    // written), so a job never leaves an older, longer job's tail behind it.
    virtual bool truncateFile(Handle h) = 0;

    // --- picture files, read only
    // Opens a file for reading without ever waiting (a FIFO or device put in the file's place
    // opens at once) and keeps it only when the opened object is a regular file; size is its
    // length. kInvalidHandle otherwise.
    virtual Handle openRegularFile(const std::string &path, std::uint64_t &size) = 0;
    // Reads up to size bytes from offset; got is short only at the end of the file.
    virtual bool readFileAt(Handle h, std::uint64_t offset, std::uint8_t *data, std::size_t size,
                            std::size_t &got) = 0;
    virtual void closeFile(Handle h) = 0;
    // Maps bytes [0, size) of a file from openRegularFile into memory, read only, so that a
    // conversion reads the system's cached pages in place; nullptr when it cannot (the caller
    // reads the file instead). This default maps nothing. If the file shrinks while mapped,
    // reading past its new end gives zeros instead of stopping the process, and unmapFile
    // returns false: what was read is not the file.
    virtual const std::uint8_t *mapFile(Handle, std::uint64_t) { return nullptr; }
    virtual bool unmapFile(const std::uint8_t *, std::uint64_t) { return true; }

    // --- a second processor for long conversions
    // Runs task(second) on a thread of its own while task(first) runs on the calling thread,
    // and returns when both are done. With a single processor, or when no thread can be
    // started, runs task(first) and then task(second) on the calling thread. The thread takes
    // no signals. This default (backends without threads) runs them one after the other.
    virtual void runPair(void (*task)(void *), void *first, void *second) {
        task(first);
        task(second);
    }

    // --- files written whole
    // Replaces the file at path with size bytes: they are written to a new file in the same
    // folder that is then renamed over path, so a reader sees the old file or the new one,
    // never a part. False (and nothing left behind) when the folder or path cannot be written.
    virtual bool replaceFile(const std::string &path, const std::uint8_t *data, std::size_t size) = 0;

    // --- USB printer enumeration: false when the set of present interfaces cannot be had.
    virtual bool usbInterfaces(std::vector<UsbInterface> &out) = 0;

    // --- stream sockets (IPv4, TCP)
    virtual bool socketStartup() = 0;
    virtual void socketCleanup() = 0;
    virtual Socket socketCreate() = 0;
    // address and port in host byte order; one attempt, bounded by timeoutMs.
    virtual ConnectResult socketConnect(Socket s, std::uint32_t address, std::uint16_t port,
                                        std::uint32_t timeoutMs) = 0;
    // Out-of-band mark query used to pace sends: 0 and the count on success, -1 on failure.
    virtual int socketAtMark(Socket s, std::uint32_t &count) = 0;
    // Sends every byte within timeoutMs: the count sent, or -1 on error or timeout.
    virtual int socketSend(Socket s, const std::uint8_t *data, std::uint32_t size,
                           std::uint32_t timeoutMs) = 0;
    // Receives what arrives within timeoutMs: the count (0 when nothing came), -1 on error.
    virtual int socketReceive(Socket s, std::uint8_t *data, std::uint32_t size, std::uint32_t timeoutMs) = 0;
    virtual int lastSocketError() = 0;
    // Bytes sent on the connection that the peer has not acknowledged yet; false when the
    // system cannot tell (the caller then takes the data as delivered).
    virtual bool socketUnacknowledged(Socket s, std::uint32_t &bytes) = 0;
    virtual void socketShutdown(Socket s) = 0;
    virtual void socketClose(Socket s) = 0;
};

// The backend in use: the system's own unless a test installed another.
Platform &platform();

// Installs a backend (tests); nullptr goes back to the system's own.
void setPlatform(Platform *p);

// The system's own backend, defined by the backend source the build picks.
Platform &systemPlatform();

} // namespace qz
