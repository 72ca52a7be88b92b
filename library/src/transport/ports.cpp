/*
 * Turns a port name into an open channel and takes it down again. openChannel sorts the name with
 * classifyPort, then hands over to the USB probe, the TCP connect or the device open, and the
 * channel it fills carries the operation table that the later steps go through. A failed open step
 * closes what it opened and leaves an invalid handle or socket behind. After a job the order
 * matters: endOfJob and drainBeforeClose need the handle still open, so closeChannel comes last.
 * The USB probe also writes the model label in the shared state.
 */
#include "transport/ports.h"

#include "support/log.h"
#include "support/state.h"
#include "support/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace qz {
namespace {

// A Windows device path holds "\\.\" and the name in 128 bytes; names that would not fit are
// refused rather than cut, on every system alike.
constexpr std::size_t kMaxPortNameLength = 123;

// What openDev leaves in index when the list ran out; a new search must set index back first.
constexpr int kEnumerationExhausted = 10000;

struct UsbModel {
    const char *productId;
    const char *logTag;
    const char *label;
};

// Row order is probe order in openUSB. Labels are not unique (KW3_USB stands twice), so a label
// does not lead back to one product id.
constexpr UsbModel kUsbModels[] = {
    {"5a10", "qz41u", "QZ-4100"},   {"5a11", "qz32u", "QZ-3240"},  {"5a12", "kw3u", "KW3_USB"},
    {"5a13", "qz16u", "QZ-1650"},   {"5a14", "qz13f", "QZ-1310F"}, {"5a15", "qzkw3", "KW3_USB"},
    {"5a16", "qzrb3", "RB3_USB"},   {"5a17", "qzrb2", "RB2_USB"},  {"5a18", "qz5a18", "TG7"},
    {"5a19", "qz5a19", "RB48_USB"}, {"5a1a", "qz5a1a", "QZ-2530"}, {"5a1b", "qz5a1b", "QZ-3350"},
    {"5a1c", "qz5a1c", "QZ-1480"},  {"5a1d", "qz5a1d", "TG410"},   {"5a1e", "qz5a1e", "TG520"},
};

void *asPointer(std::intptr_t value) {
    return reinterpret_cast<void *>(value);
}

// Clears the caller's variable too, so that a failed open step cannot hand out a closed handle.
void closeAndInvalidate(Handle &h) {
    platform().closeDevice(h);
    h = kInvalidHandle;
}

// Whether the opened device takes line settings and the modem-line test: names beginning
// with "com" always; the parallel names (LPTn, the empty name, "null...") never; any other
// device exactly when it is a serial line.
bool wantsLineSettings(const char *port, Handle h) {
    // Tests the name as the caller gave it, not the LPT1 that openCOM puts in for an empty or
    // "null" name.
    if (startsWithIgnoringCase(port, "com"))
        return true;
    if (!*port || startsWithIgnoringCase(port, "null") || startsWithIgnoringCase(port, "lpt"))
        return false;
    return platform().isSerialLine(h);
}

// Reads the current settings first and changes them in place. Either failure closes the handle,
// and openCOM passes the 2 or 3 on unchanged.
int applyLineSettings(std::int32_t baud, Handle &h) {
    Platform &p = platform();
    LineSettings s;
    bool got = p.getLineSettings(h, s);
    log::printf(" gcs=%d \n", got);
    if (!got) {
        closeAndInvalidate(h);
        return 2;
    }
    s.baud = static_cast<std::uint32_t>(baud);
    s.dataBits = 8;
    s.parity = Parity::None;
    s.stopBits = StopBits::One;
    s.binary = true;
    // With both flows on, output is held while the printer has CTS or DSR off; the two handshake
    // controls below let the port signal back in the same way.
    s.ctsOutputFlow = true;
    s.dsrOutputFlow = true;
    s.dtrControl = LineControl::Handshake;
    s.dsrSensitivity = false;
    s.xonXoffOutput = false;
    s.xonXoffInput = false;
    s.rtsControl = LineControl::Handshake;
    s.abortOnError = false;
    bool set = p.setLineSettings(h, s);
    log::printf(" scs=%d \n", set);
    if (!set) {
        closeAndInvalidate(h);
        return 3;
    }
    return 0;
}

// A printer that is switched off or not connected drops DSR/CTS: refuse it at open time.
int checkModemLines(Handle &h) {
    Platform &p = platform();
    std::uint32_t bits = 0;
    bool got = p.modemStatus(h, bits);
    log::printf(" GetCommModemState()=%d,%lx,%ld \n", got, static_cast<unsigned long>(bits), p.nowSeconds());
    // Both lines must be on; a status query that fails counts as off and gives 4 as well.
    if (got && (bits & kModemDsrOn) && (bits & kModemCtsOn))
        return 0;
    log::printf(" getCommModemStatus test failed! \n");
    closeAndInvalidate(h);
    return 4;
}

// Each total constant is printed ahead of its multiplier, so a log line does not follow the order
// of the initializer in settimeout.
void logTimeouts(bool got, const CommTimeouts &t) {
    log::printf(" GetCommTimeouts()=%ld,%lu,%lu,%lu,%lu,%lu \n", static_cast<long>(got),
                static_cast<unsigned long>(t.readInterval), static_cast<unsigned long>(t.readTotalConstant),
                static_cast<unsigned long>(t.readTotalMultiplier),
                static_cast<unsigned long>(t.writeTotalConstant),
                static_cast<unsigned long>(t.writeTotalMultiplier));
}

} // namespace

Route classifyPort(const char *name) {
    if (!name)
        return Route::Device;
    // The whole name must match: "USB" takes this route, "usb1" goes on and ends as a device.
    if (equalsIgnoringCase(name, "usb"))
        return Route::Usb;
    // Read as unsigned char because isdigit is undefined for negative values, which bytes above
    // 0x7f can be in a plain char.
    const unsigned char *s = reinterpret_cast<const unsigned char *>(name);
    while (*s && (*s <= ' ' || *s == 0x7f))
        ++s;
    return std::isdigit(*s) ? Route::Tcp : Route::Device;
}

std::optional<std::uint32_t> parseIPv4(const char *text) {
    if (!text)
        return std::nullopt;
    std::uint32_t address = 0;
    const char *s = text;
    for (int group = 0; group < 4; ++group) {
        // The dot is consumed by the test itself, so the next line already looks at the first
        // digit of the group.
        if (group > 0 && *s++ != '.')
            return std::nullopt;
        if (!std::isdigit(static_cast<unsigned char>(*s)))
            return std::nullopt;
        unsigned value = 0;
        while (std::isdigit(static_cast<unsigned char>(*s))) {
            value = value * 10 + static_cast<unsigned>(*s++ - '0');
            // Tested after each digit, so a long run of digits stops the parse before value can
            // overflow. Leading zeros pass and stay decimal: 010 is 10.
            if (value > 255)
                return std::nullopt;
        }
        // Earlier groups move up one byte each time: groups 1, 2, 3 and 4 end as 0x01020304.
        address = (address << 8) | value;
    }
    // Text after the fourth group, such as a port suffix or a blank, makes the whole name invalid.
    if (*s)
        return std::nullopt;
    return address;
}

Handle openDev(std::string *pathOut, int &index, const char *match) {
    Platform &p = platform();
    log::printf(" in openDev, id=%d, type=%s \n", index, match ? match : "(null)");
    std::vector<UsbInterface> present;
    bool listed = p.usbInterfaces(present);
    log::printf(" SetupDGCD=%p, lerr=%lx \n", listed ? static_cast<void *>(&present) : nullptr,
                static_cast<unsigned long>(p.lastError()));
    if (!listed)
        return kInvalidHandle;
    for (;;) {
        if (pathOut)
            pathOut->clear();
        // The list was taken once above, so index keeps its meaning through the loop. A start
        // value outside the list, negative included, ends the search at once.
        if (index < 0 || static_cast<std::size_t>(index) >= present.size()) {
            log::printf(" SetupDEDI=%d, lerr=%lx \n", 0, static_cast<unsigned long>(kErrorNoMoreItems));
            index = kEnumerationExhausted;
            return kInvalidHandle;
        }
        const UsbInterface &itf = present[static_cast<std::size_t>(index)];
        log::printf(" SetupDEDI=%d, lerr=%lx \n", 1, static_cast<unsigned long>(p.lastError()));
        log::printf(" SetupDGDID=%d, ds=%lu, lerr=%lx \n", 1, static_cast<unsigned long>(itf.path.size() + 1),
                    static_cast<unsigned long>(p.lastError()));
        log::printf(" SetupDGDID=%d, lerr=%lx \n", 1, static_cast<unsigned long>(p.lastError()));
        // The comparison is case-sensitive, so match must be spelled as the platform spells its
        // paths.
        if (match && itf.path.find(match) == std::string::npos) {
            ++index;
            continue;
        }
        if (pathOut)
            *pathOut = itf.path;
        // The first matching interface decides: if it cannot be opened, the search ends.
        return p.openDevice(itf.node, false);
    }
}

int openUSB(Handle &h) {
    LibraryState &st = state();
    int index = 0;
    h = openDev(nullptr, index, st.usbMatch.c_str());
    log::printf(" openDev %s=%p, id=%d \n", st.usbMatch.c_str(), asPointer(h), index);
    // Set before the result is tested, here and in the loop, so the label names the last probe
    // even when it failed; with nothing found it ends as the last row's, TG520.
    st.modelLabel = "QZ-4100";
    if (h != kInvalidHandle)
        return 0;
    for (const UsbModel &row : kUsbModels) {
        // The failed search before left 10000 here, with which openDev would give up without
        // looking at an interface.
        index = 0;
        h = openDev(nullptr, index, usbMatchFor(row.productId).c_str());
        log::printf(" openDev %s=%p, id=%d \n", row.logTag, asPointer(h), index);
        st.modelLabel = row.label;
        if (h != kInvalidHandle)
            return 0;
    }
    return 1;
}

int settimeout(Handle h) {
    Platform &p = platform();
    log::printf(" in settimeout at %ld \n", p.nowSeconds());
    p.clearLastError();
    CommTimeouts t;
    logTimeouts(p.getTimeouts(h, t), t);

    // The first setting (5 ms per byte) is immediately replaced by the one that counts.
    bool set = p.setTimeouts(h, CommTimeouts{1, 5, 1, 0, 2000});
    log::printf(" SetCommTimeouts()=%ld,%lu \n", static_cast<long>(set),
                static_cast<unsigned long>(p.lastError()));
    set = p.setTimeouts(h, kStandardTimeouts);
    log::printf(" SetCommTimeouts()=%ld,%lu \n", static_cast<long>(set),
                static_cast<unsigned long>(p.lastError()));
    // The result of the second setting decides; the first one's is just logged.
    if (!set)
        return 0;

    // Success also needs the limits to be readable again. The values read back are logged, not
    // compared.
    p.clearLastError();
    CommTimeouts back;
    bool got = p.getTimeouts(h, back);
    logTimeouts(got, back);
    log::printf(" out settimeout at %ld \n", p.nowSeconds());
    return got;
}

int openCOM(const char *port, std::int32_t baud, std::int32_t hdv, Handle &h, bool purge) {
    Platform &p = platform();
    if (!port)
        port = "";
    log::printf(" in openCOM at %ld, port=%s, hdv=%ld, hd=%p \n", p.nowSeconds(), port,
                static_cast<long>(hdv), asPointer(h));
    // The caller's handle is taken as it is: no time limits, purge, line settings or modem test
    // touch it.
    if (isCallersHandle(hdv)) {
        h = hdv;
        return 0;
    }
    p.clearLastError();
    // The "\\.\" prefix takes 4 bytes and the final zero 1, so 4 + 123 + 1 = 128 just fits and a
    // name of 124 is refused.
    if (std::strlen(port) > kMaxPortNameLength) {
        h = kInvalidHandle;
        log::printf(" hd=%p, lerr=%lu \n", asPointer(h), static_cast<unsigned long>(p.lastError()));
        return 1;
    }
    const bool parallelFallback = !*port || startsWithIgnoringCase(port, "null");
    h = p.openDevice(p.devicePath(parallelFallback ? "LPT1" : port), true);
    log::printf(" hd=%p, lerr=%lu \n", asPointer(h), static_cast<unsigned long>(p.lastError()));
    if (h == kInvalidHandle)
        return 1;

    // Time limits go on before anything else is done with the device, and a device that does not
    // accept them is closed again.
    int applied = settimeout(h);
    log::printf(" setto=%d \n", applied);
    if (!applied) {
        closeAndInvalidate(h);
        return 5;
    }
    // A failed purge does not fail the open; its result goes to the log.
    if (purge) {
        bool purged = p.purge(h);
        log::printf(" PurgeComm()=%ld, tm=%ld \n", static_cast<long>(purged), p.nowSeconds());
    }
    if (!wantsLineSettings(port, h))
        return 0;
    // The helper has already closed the handle when rc is not 0.
    if (int rc = applyLineSettings(baud, h))
        return rc;
    return checkModemLines(h);
}

int openTCP(const char *port, std::int32_t tcpPort, Socket &s) {
    Platform &p = platform();
    // Set first, so every failure return leaves a socket value that the channel's close skips.
    s = kInvalidSocket;
    auto address = parseIPv4(port);
    if (!address)
        return 1;
    // A port number that does not fit 16 bits would silently reach another port.
    if (tcpPort < 1 || tcpPort > 65535)
        return 3;
    // From here each failure path must call socketCleanup once; after a successful connect,
    // closeTCP does it.
    if (!p.socketStartup())
        return 2;
    Socket sock = p.socketCreate();
    if (sock == kInvalidSocket) {
        p.socketCleanup();
        return 3;
    }
    // Refused attempts are retried (the printer may be busy with another client); an
    // attempt that got no answer at all means nobody is there, so the search stops.
    const auto portNumber = static_cast<std::uint16_t>(tcpPort);
    // There is no sleep before the first attempt, so 5000 refused ones sleep 4999 ms in all, plus
    // the time the attempts take.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (attempt > 0)
            p.sleepMs(1);
        ConnectResult r = p.socketConnect(sock, *address, portNumber, kConnectAttemptTimeoutMs);
        // The same socket is used for every attempt, so finding it already connected counts as
        // success.
        if (r == ConnectResult::Connected || r == ConnectResult::AlreadyConnected) {
            s = sock;
            return 0;
        }
        if (r == ConnectResult::TimedOut)
            break;
    }
    p.socketClose(sock);
    p.socketCleanup();
    return 3;
}

// Undoes a successful openTCP, including its socketStartup, so call it once for each connection.
void closeTCP(Socket s) {
    Platform &p = platform();
    p.socketShutdown(s);
    p.socketClose(s);
    p.socketCleanup();
}

int openChannel(const char *port, std::int32_t baud, std::int32_t hdv, bool purge, Channel &ch) {
    // The defaults matter: the USB and device routes rely on the device table set here, and USB on
    // ownsHandle being true so that its handle gets closed.
    ch = Channel{};
    switch (classifyPort(port)) {
    case Route::Usb:
        return openUSB(ch.handle);
    case Route::Tcp:
        // Chosen before the connect, so closing after a failed open also goes through the socket
        // table.
        ch.ops = &kSocketChannel;
        return openTCP(port, baud, ch.socket);
    case Route::Device:
        break;
    }
    ch.ownsHandle = !isCallersHandle(hdv);
    const int rc = openCOM(port, baud, hdv, ch.handle, purge);
    // The file test runs last because it needs a handle that is open and the library's own.
    ch.plainFile = rc == 0 && ch.ownsHandle && platform().isRegularFile(ch.handle);
    return rc;
}

// True with nothing done unless the channel is a plain file.
bool endOfJob(const Channel &ch) {
    if (!ch.plainFile)
        return true;
    Platform &p = platform();
    const bool cut = p.truncateFile(ch.handle);
    log::printf(" truncate=%d, lerr=%lu \n", cut, static_cast<unsigned long>(p.lastError()));
    return cut;
}

// Compares exactly, so "5A10" finds nothing. The label is a string literal and stays valid.
const char *usbModelLabel(const std::string &productId) {
    for (const UsbModel &m : kUsbModels)
        if (productId == m.productId)
            return m.label;
    return nullptr;
}

// Call it before closeChannel: once the handle is invalid, the device's drain returns true without
// waiting.
bool drainBeforeClose(const Channel &ch, std::uint32_t bytes, std::uint32_t pieceSize, bool written) {
    return ch.ops->drain(ch, bytes, pieceSize, written);
}

// Both tables leave the handle or socket invalid, so a second call does nothing.
void closeChannel(Channel &ch) {
    ch.ops->close(ch);
}

} // namespace qz
