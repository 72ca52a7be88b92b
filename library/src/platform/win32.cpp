// The Win32 backend of the platform interface: CreateFile device handles with DCB line
// settings, COMMTIMEOUTS, PurgeComm and modem status; SetupAPI USB device interfaces;
// Winsock 2 stream sockets kept non-blocking so that every connect, send and receive ends
// at its bound; MessageBoxA.
#include "platform.h"

#include <winsock2.h>

#include <windows.h>

#include <mmsystem.h>
#include <setupapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <unordered_map>

namespace qz::win32 {
namespace {

// The USB device interface class: every present USB device exposes one.
constexpr GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

constexpr DWORD kTimeoutError = ERROR_TIMEOUT;

HANDLE toHandle(Handle h) {
    return reinterpret_cast<HANDLE>(h);
}

SOCKET toSocket(Socket s) {
    return static_cast<SOCKET>(s);
}

bool isDrivePath(const std::string &name) {
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// Milliseconds since an arbitrary start, for deadlines.
ULONGLONG nowMs() {
    return GetTickCount64();
}

DWORD msUntil(ULONGLONG deadline) {
    ULONGLONG now = nowMs();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

// select() on one socket for reading or writing until the deadline: 1 ready, 0 timed out,
// -1 error (a failed connect shows up in the exception set).
int waitForSocket(SOCKET s, bool forWrite, DWORD timeoutMs) {
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval tv{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
    int r = ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &tv);
    if (r == SOCKET_ERROR)
        return -1;
    if (r == 0)
        return 0;
    return FD_ISSET(s, &ready) ? 1 : -1;
}

LineControl dtrFromDcb(DWORD v) {
    return v == DTR_CONTROL_HANDSHAKE ? LineControl::Handshake
           : v == DTR_CONTROL_ENABLE  ? LineControl::Enable
                                      : LineControl::Disable;
}

DWORD dtrToDcb(LineControl c) {
    return c == LineControl::Handshake ? DTR_CONTROL_HANDSHAKE
           : c == LineControl::Disable ? DTR_CONTROL_DISABLE
                                       : DTR_CONTROL_ENABLE;
}

LineControl rtsFromDcb(DWORD v) {
    switch (v) {
    case RTS_CONTROL_HANDSHAKE:
        return LineControl::Handshake;
    case RTS_CONTROL_TOGGLE:
        return LineControl::Toggle;
    case RTS_CONTROL_ENABLE:
        return LineControl::Enable;
    default:
        return LineControl::Disable;
    }
}

DWORD rtsToDcb(LineControl c) {
    switch (c) {
    case LineControl::Handshake:
        return RTS_CONTROL_HANDSHAKE;
    case LineControl::Toggle:
        return RTS_CONTROL_TOGGLE;
    case LineControl::Disable:
        return RTS_CONTROL_DISABLE;
    default:
        return RTS_CONTROL_ENABLE;
    }
}

struct PairCall {
    void (*task)(void *);
    void *argument;
};

DWORD WINAPI runPairCall(LPVOID call) {
    const PairCall &c = *static_cast<const PairCall *>(call);
    c.task(c.argument);
    return 0;
}

class Win32Platform final : public Platform {
public:
    long nowSeconds() override { return static_cast<long>(std::time(nullptr)); }

    // The system tick is 15.6 ms unless asked for finer sleeps; the 1 ms pauses of the
    // connect retries and the pacing must stay near what they ask for.
    void sleepMs(std::uint32_t ms) override {
        timeBeginPeriod(1);
        Sleep(ms);
        timeEndPeriod(1);
    }

    // "\qzdll.log" is the root of the current drive. The variable is read from the process
    // environment, not a C runtime's copy of it, so a caller that sets it with
    // SetEnvironmentVariable (whatever runtime it uses) is heard.
    std::string logPath() override {
        char value[MAX_PATH];
        DWORD n = GetEnvironmentVariableA("QZ4100_LOG", value, sizeof value);
        return n > 0 && n < sizeof value ? std::string(value, n) : std::string("\\qzdll.log");
    }

    void messageBox(const char *title, const char *text) override {
        MessageBoxA(nullptr, text ? text : "", title ? title : "", MB_OK);
    }

    std::uint32_t lastError() override { return m_lastError; }
    void clearLastError() override {
        SetLastError(0);
        WSASetLastError(0);
        m_lastError = 0;
        m_socketError = 0;
    }

    // "COM3", "LPT1", "PRN" and other device names live in the device namespace "\\.\";
    // a drive path ("C:\dump.bin") or a path starting with a slash stands as it is.
    std::string devicePath(const std::string &portName) override {
        if (isDrivePath(portName) || (!portName.empty() && (portName[0] == '\\' || portName[0] == '/')))
            return portName;
        return "\\\\.\\" + portName;
    }

    Handle openDevice(const std::string &path, bool exclusive) override {
        const DWORD share = exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            fail();
            return kInvalidHandle;
        }
        // A regular file used as a port holds the last job only, as a printer would print it.
        if (GetFileType(h) == FILE_TYPE_DISK && !SetEndOfFile(h)) {
            fail();
            CloseHandle(h);
            return kInvalidHandle;
        }
        return reinterpret_cast<Handle>(h);
    }

    void closeDevice(Handle h) override {
        m_timeouts.erase(h);
        CloseHandle(toHandle(h));
    }

    bool isSerialLine(Handle h) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        return GetFileType(toHandle(h)) == FILE_TYPE_CHAR && GetCommState(toHandle(h), &dcb);
    }

    // Communication devices keep their limits in the driver (COMMTIMEOUTS). Any other
    // handle (a file, a pipe, a printer class device) keeps them here, so the timeout step
    // succeeds for every device that opens, as it does on the other systems.
    bool getTimeouts(Handle h, CommTimeouts &out) override {
        COMMTIMEOUTS t{};
        if (GetCommTimeouts(toHandle(h), &t)) {
            out = {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                   t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
            return true;
        }
        if (!isOpen(h))
            return fail();
        auto it = m_timeouts.find(h);
        out = it == m_timeouts.end() ? kStandardTimeouts : it->second;
        return true;
    }

    bool setTimeouts(Handle h, const CommTimeouts &in) override {
        COMMTIMEOUTS t{in.readInterval, in.readTotalMultiplier, in.readTotalConstant, in.writeTotalMultiplier,
                       in.writeTotalConstant};
        if (SetCommTimeouts(toHandle(h), &t))
            return true;
        if (!isOpen(h))
            return fail();
        m_timeouts[h] = in;
        return true;
    }

    // Input only: output still queued from the job before belongs to the printer.
    bool purge(Handle h) override { return ok(PurgeComm(toHandle(h), PURGE_RXABORT | PURGE_RXCLEAR)); }

    // The driver's output queue (COMSTAT.cbOutQue) is watched under the time limits; a
    // handle that is no serial line (a parallel port, a file) has no queue to wait for.
    bool drainOutput(Handle h, std::uint32_t idleMs, std::uint32_t totalMs) override {
        DWORD errors = 0;
        COMSTAT st{};
        if (!ClearCommError(toHandle(h), &errors, &st))
            return true;
        const ULONGLONG start = GetTickCount64();
        ULONGLONG idleEnd = start + idleMs;
        const ULONGLONG end = start + totalMs;
        DWORD least = st.cbOutQue;
        while (st.cbOutQue > 0) {
            const ULONGLONG now = GetTickCount64();
            if (st.cbOutQue < least) {
                least = st.cbOutQue;
                idleEnd = now + idleMs;
            }
            if (now >= idleEnd || now >= end) {
                PurgeComm(toHandle(h), PURGE_TXABORT | PURGE_TXCLEAR); // closing would wait on it
                m_lastError = kTimeoutError;
                return false;
            }
            Sleep(5);
            if (!ClearCommError(toHandle(h), &errors, &st))
                return true;
        }
        return true;
    }

    bool getLineSettings(Handle h, LineSettings &out) override {
        DCB d{};
        d.DCBlength = sizeof d;
        if (!ok(GetCommState(toHandle(h), &d)))
            return false;
        out.baud = d.BaudRate;
        out.dataBits = d.ByteSize;
        out.parity = d.Parity == ODDPARITY     ? Parity::Odd
                     : d.Parity == EVENPARITY  ? Parity::Even
                     : d.Parity == MARKPARITY  ? Parity::Mark
                     : d.Parity == SPACEPARITY ? Parity::Space
                                               : Parity::None;
        out.stopBits = d.StopBits == TWOSTOPBITS    ? StopBits::Two
                       : d.StopBits == ONE5STOPBITS ? StopBits::OneAndHalf
                                                    : StopBits::One;
        out.binary = d.fBinary;
        out.ctsOutputFlow = d.fOutxCtsFlow;
        out.dsrOutputFlow = d.fOutxDsrFlow;
        out.dtrControl = dtrFromDcb(d.fDtrControl);
        out.dsrSensitivity = d.fDsrSensitivity;
        out.xonXoffOutput = d.fOutX;
        out.xonXoffInput = d.fInX;
        out.rtsControl = rtsFromDcb(d.fRtsControl);
        out.abortOnError = d.fAbortOnError;
        return true;
    }

    // Reads the device's DCB again so that every field the settings do not carry (the XON
    // and XOFF characters and limits, the error character, ...) keeps the driver's value.
    bool setLineSettings(Handle h, const LineSettings &in) override {
        DCB d{};
        d.DCBlength = sizeof d;
        if (!ok(GetCommState(toHandle(h), &d)))
            return false;
        static constexpr BYTE kParity[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
        static constexpr BYTE kStopBits[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
        d.BaudRate = in.baud;
        d.ByteSize = in.dataBits;
        d.Parity = kParity[static_cast<int>(in.parity)];
        d.StopBits = kStopBits[static_cast<int>(in.stopBits)];
        d.fBinary = in.binary;
        d.fOutxCtsFlow = in.ctsOutputFlow;
        d.fOutxDsrFlow = in.dsrOutputFlow;
        d.fDtrControl = dtrToDcb(in.dtrControl);
        d.fDsrSensitivity = in.dsrSensitivity;
        d.fOutX = in.xonXoffOutput;
        d.fInX = in.xonXoffInput;
        d.fRtsControl = rtsToDcb(in.rtsControl);
        d.fAbortOnError = in.abortOnError;
        return ok(SetCommState(toHandle(h), &d));
    }

    // The system's MS_CTS_ON, MS_DSR_ON, MS_RING_ON and MS_RLSD_ON are the interface's bits.
    bool modemStatus(Handle h, std::uint32_t &bits) override {
        DWORD status = 0;
        if (!ok(GetCommModemStatus(toHandle(h), &status)))
            return false;
        bits = status & (kModemCtsOn | kModemDsrOn | kModemRingOn | kModemDcdOn);
        return true;
    }

    bool write(Handle h, const std::uint8_t *data, std::uint32_t size, std::uint32_t &written) override {
        written = 0;
        if (GetFileType(toHandle(h)) == FILE_TYPE_PIPE)
            return writePipe(h, data, size, written);
        DWORD n = 0;
        BOOL done = WriteFile(toHandle(h), data, size, &n, nullptr);
        written = n;
        if (!done)
            return fail();
        // A communication device's write limit ends the write early: not every byte went out.
        if (written < size) {
            m_lastError = kTimeoutError;
            return false;
        }
        return true;
    }

    bool read(Handle h, std::uint8_t *data, std::uint32_t size, std::uint32_t &got) override {
        got = 0;
        if (size == 0)
            return true;
        if (GetFileType(toHandle(h)) == FILE_TYPE_PIPE)
            return readPipe(h, data, size, got);
        DWORD n = 0;
        BOOL done = ReadFile(toHandle(h), data, size, &n, nullptr);
        got = n;
        if (!done && GetLastError() != ERROR_HANDLE_EOF)
            return fail();
        return true;
    }

    bool usbInterfaces(std::vector<UsbInterface> &out) override {
        out.clear();
        HDEVINFO set = SetupDiGetClassDevsA(&kUsbDeviceInterface, nullptr, nullptr,
                                            DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
            return fail();
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof itf;
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbDeviceInterface, i, &itf); ++i) {
            std::string path = interfacePath(set, itf);
            if (!path.empty())
                out.push_back({path, path});
        }
        m_lastError = GetLastError();
        SetupDiDestroyDeviceInfoList(set);
        return true;
    }

    bool socketStartup() override {
        WSADATA data;
        int r = WSAStartup(MAKEWORD(2, 2), &data);
        m_socketError = r;
        return r == 0;
    }

    void socketCleanup() override { WSACleanup(); }

    Socket socketCreate() override {
        SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) {
            socketFailed();
            return kInvalidSocket;
        }
        u_long nonBlocking = 1;
        if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
            socketFailed();
            closesocket(s);
            return kInvalidSocket;
        }
        return static_cast<Socket>(s);
    }

    ConnectResult socketConnect(Socket s, std::uint32_t address, std::uint16_t port,
                                std::uint32_t timeoutMs) override {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(address);
        sa.sin_port = htons(port);
        if (::connect(toSocket(s), reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
            return ConnectResult::Connected;
        int err = WSAGetLastError();
        if (err == WSAEISCONN)
            return ConnectResult::AlreadyConnected;
        if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS && err != WSAEALREADY) {
            m_socketError = err;
            return ConnectResult::Failed;
        }
        int ready = waitForSocket(toSocket(s), true, timeoutMs);
        if (ready == 0) {
            m_socketError = WSAETIMEDOUT;
            return ConnectResult::TimedOut;
        }
        if (ready < 0) {
            int soError = 0;
            int len = sizeof soError;
            getsockopt(toSocket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soError), &len);
            m_socketError = soError ? soError : WSAECONNREFUSED;
            return ConnectResult::Failed;
        }
        return ConnectResult::Connected;
    }

    int socketAtMark(Socket s, std::uint32_t &count) override {
        u_long mark = 0;
        if (ioctlsocket(toSocket(s), SIOCATMARK, &mark) != 0)
            return socketFailed();
        count = static_cast<std::uint32_t>(mark);
        return 0;
    }

    int socketSend(Socket s, const std::uint8_t *data, std::uint32_t size, std::uint32_t timeoutMs) override {
        const ULONGLONG deadline = nowMs() + timeoutMs;
        std::uint32_t sent = 0;
        while (sent < size) {
            int n = ::send(toSocket(s), reinterpret_cast<const char *>(data + sent),
                           static_cast<int>(size - sent), 0);
            if (n > 0) {
                sent += static_cast<std::uint32_t>(n);
                continue;
            }
            if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK)
                return socketFailed();
            int ready = waitForSocket(toSocket(s), true, msUntil(deadline));
            if (ready <= 0) {
                m_socketError = ready == 0 ? WSAETIMEDOUT : WSAGetLastError();
                return -1;
            }
        }
        return static_cast<int>(sent);
    }

    int socketReceive(Socket s, std::uint8_t *data, std::uint32_t size, std::uint32_t timeoutMs) override {
        if (size == 0)
            return 0;
        int ready = waitForSocket(toSocket(s), false, timeoutMs);
        if (ready == 0)
            return 0;
        if (ready < 0)
            return socketFailed();
        int n = ::recv(toSocket(s), reinterpret_cast<char *>(data), static_cast<int>(size), 0);
        if (n >= 0)
            return n;
        if (WSAGetLastError() == WSAEWOULDBLOCK)
            return 0;
        return socketFailed();
    }

    int lastSocketError() override { return m_socketError; }

    // This system does not tell the unacknowledged bytes here: a job is taken as delivered.
    bool socketUnacknowledged(Socket, std::uint32_t &) override { return false; }

    bool isRegularFile(Handle h) override { return GetFileType(toHandle(h)) == FILE_TYPE_DISK; }

    bool truncateFile(Handle h) override { return ok(SetEndOfFile(toHandle(h))); }

    // A pipe or device in the file's place opens without waiting and is refused by its type.
    Handle openRegularFile(const std::string &path, std::uint64_t &size) override {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            fail();
            return kInvalidHandle;
        }
        LARGE_INTEGER length{};
        if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &length)) {
            CloseHandle(h);
            m_lastError = ERROR_INVALID_HANDLE;
            return kInvalidHandle;
        }
        size = static_cast<std::uint64_t>(length.QuadPart);
        return reinterpret_cast<Handle>(h);
    }

    bool readFileAt(Handle h, std::uint64_t offset, std::uint8_t *data, std::size_t size,
                    std::size_t &got) override {
        got = 0;
        while (got < size) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset + got);
            at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
            if (!ReadFile(toHandle(h), data + got, want, &n, &at))
                return GetLastError() == ERROR_HANDLE_EOF ? true : fail();
            if (n == 0)
                return true;
            got += n;
        }
        return true;
    }

    void closeFile(Handle h) override { CloseHandle(toHandle(h)); }

    void runPair(void (*task)(void *), void *first, void *second) override {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        HANDLE thread = nullptr;
        PairCall call{task, second};
        if (info.dwNumberOfProcessors >= 2)
            thread = CreateThread(nullptr, 0, runPairCall, &call, 0, nullptr);
        task(first);
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        } else {
            task(second);
        }
    }

    bool replaceFile(const std::string &path, const std::uint8_t *data, std::size_t size) override {
        const std::string temp = path + ".tmp" + std::to_string(GetCurrentProcessId());
        HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return fail();
        std::size_t done = 0;
        while (done < size) {
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
            if (!WriteFile(h, data + done, want, &n, nullptr) || n == 0)
                break;
            done += n;
        }
        const bool written = CloseHandle(h) && done == size;
        if (!written || !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            fail();
            DeleteFileA(temp.c_str());
            return false;
        }
        return true;
    }

    void socketShutdown(Socket s) override { ::shutdown(toSocket(s), SD_BOTH); }
    void socketClose(Socket s) override { closesocket(toSocket(s)); }

private:
    bool fail() {
        m_lastError = GetLastError();
        return false;
    }
    bool ok(BOOL success) { return success ? true : fail(); }

    int socketFailed() {
        m_socketError = WSAGetLastError();
        return -1;
    }

    bool isOpen(Handle h) {
        DWORD flags = 0;
        return GetHandleInformation(toHandle(h), &flags) != 0;
    }

    CommTimeouts timeoutsOf(Handle h) const {
        auto it = m_timeouts.find(h);
        return it == m_timeouts.end() ? kStandardTimeouts : it->second;
    }

    // A pipe has no driver limits: poll what it holds until the read limits pass, as the
    // other systems do for FIFOs.
    bool readPipe(Handle h, std::uint8_t *data, std::uint32_t size, std::uint32_t &got) {
        const CommTimeouts t = timeoutsOf(h);
        const ULONGLONG total = nowMs() + std::uint64_t(t.readTotalMultiplier) * size + t.readTotalConstant;
        ULONGLONG deadline = total;
        while (got < size) {
            DWORD available = 0;
            if (!PeekNamedPipe(toHandle(h), nullptr, 0, nullptr, &available, nullptr))
                return GetLastError() == ERROR_BROKEN_PIPE ? true : fail(); // no writer left: end of data
            if (available > 0) {
                DWORD n = 0;
                if (!ReadFile(toHandle(h), data + got, std::min<DWORD>(available, size - got), &n, nullptr))
                    return fail();
                got += n;
                if (t.readInterval > 0)
                    deadline = std::min<ULONGLONG>(total, nowMs() + t.readInterval);
                continue;
            }
            if (nowMs() >= deadline)
                return true;
            Sleep(1);
        }
        return true;
    }

    // Writes to a pipe without blocking, retrying until the write limit passes, so a reader
    // that stopped reading cannot hang the call.
    bool writePipe(Handle h, const std::uint8_t *data, std::uint32_t size, std::uint32_t &written) {
        const CommTimeouts t = timeoutsOf(h);
        const ULONGLONG deadline =
            nowMs() + std::uint64_t(t.writeTotalMultiplier) * size + t.writeTotalConstant;
        DWORD mode = PIPE_NOWAIT;
        const bool switched = SetNamedPipeHandleState(toHandle(h), &mode, nullptr, nullptr);
        bool result = true;
        while (written < size) {
            DWORD n = 0;
            if (!WriteFile(toHandle(h), data + written, size - written, &n, nullptr)) {
                result = fail();
                break;
            }
            written += n;
            if (written < size && nowMs() >= deadline) {
                m_lastError = kTimeoutError;
                result = false;
                break;
            }
            if (n == 0)
                Sleep(1);
        }
        if (switched) {
            mode = PIPE_WAIT;
            SetNamedPipeHandleState(toHandle(h), &mode, nullptr, nullptr);
        }
        return result;
    }

    static std::string interfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA &itf) {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &itf, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            return {};
        std::vector<char> buffer(required);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &itf, detail, required, nullptr, nullptr))
            return {};
        return detail->DevicePath;
    }

    // Atomic: a conversion reads its file from two threads (runPair), and either may fail.
    std::atomic<std::uint32_t> m_lastError{0};
    int m_socketError = 0;
    std::unordered_map<Handle, CommTimeouts> m_timeouts;
};

} // namespace
} // namespace qz::win32

namespace qz {

Platform &systemPlatform() {
    static win32::Win32Platform instance;
    return instance;
}

} // namespace qz
