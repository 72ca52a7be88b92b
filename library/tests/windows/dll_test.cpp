// QZ4100.DLL as a Windows program uses it: loaded by name from this program's folder, its
// exports bound by plain name through stdcall pointers. Runs under Wine from ctest, one
// group of cases per run (the group is the first argument); the exit code is the number of
// failed cases. Every port is a file, a loopback TCP listener run here, or a name that does
// not exist.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- the DLL's exports, declared as a Windows caller declares them

using SendFn = int(__stdcall *)(const char *, const char *, int, int, int, int, int, char *);
using RwppFn = int(__stdcall *)(int, char *, const char *, int, int);
using TextFn = int(__stdcall *)(const char *);
using LabelFn = int(__stdcall *)(char *);
using IntFn = int(__stdcall *)(int);
using DefFn = int(__stdcall *)(const char *, const char *, int, int);
using PrnFn = int(__stdcall *)(int, int, const char *, int, int);

// loadDll fills all the pointers once, before any case runs. main stops with 101 if one is
// missing, so the cases call through them without a null check.
struct Dll {
    HMODULE module = nullptr;
    SendFn sendx = nullptr;
    SendFn sendy = nullptr;
    RwppFn rwPP = nullptr;
    TextFn setModel = nullptr;
    LabelFn getModel = nullptr;
    IntFn setColor = nullptr;
    TextFn RegBitmap = nullptr;
    DefFn DefBitmap = nullptr;
    PrnFn PrnBitmap = nullptr;
};

Dll g_dll;

// Needs g_dll.module to be set. A missing export is printed by name, and fn is left null.
template <typename Fn> bool bind(Fn &fn, const char *name) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(g_dll.module, name)));
    if (!fn)
        std::printf("export %s not found\n", name);
    return fn != nullptr;
}

std::string programFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    // The + 1 keeps the trailing separator. Without any separator, npos + 1 wraps to 0 and the
    // folder is the empty string.
    return s.substr(0, s.find_last_of("\\/") + 1);
}

bool loadDll() {
    // The full path makes the loader take the copy beside this program and not search its usual
    // folders for another.
    const std::string path = programFolder() + "QZ4100.DLL";
    g_dll.module = LoadLibraryA(path.c_str());
    if (!g_dll.module) {
        std::printf("LoadLibrary(%s) failed: %lu\n", path.c_str(), GetLastError());
        return false;
    }
    // The single & is deliberate: unlike &&, it runs every bind, so one run prints all the missing
    // exports and not just the first.
    return bind(g_dll.sendx, "sendx") & bind(g_dll.sendy, "sendy") & bind(g_dll.rwPP, "rwPP") &
           bind(g_dll.setModel, "setModel") & bind(g_dll.getModel, "getModel") &
           bind(g_dll.setColor, "setColor") & bind(g_dll.RegBitmap, "RegBitmap") &
           bind(g_dll.DefBitmap, "DefBitmap") & bind(g_dll.PrnBitmap, "PrnBitmap");
}

// ---- a small harness: each case records its failures with the line that found them

struct Case {
    const char *name;
    // Returns nothing: a case reports through check, and it has passed if g_failures is still
    // empty when it returns.
    std::function<void()> run;
};

// Cleared by runGroup before each case. It has no lock, so check belongs on the main thread; the
// functions given to Listener::serveOne do not call it.
std::vector<std::string> g_failures;

// Records the failure and returns, so the rest of the case still runs, including its cleanup
// steps.
void check(bool ok, int line, const std::string &what) {
    if (!ok)
        g_failures.push_back("line " + std::to_string(line) + ": " + what);
}

std::string hex(const std::string &bytes) {
    std::string out;
    // Room for a space, two digits and the terminator.
    char b[4];
    // unsigned char matters here: a plain char holding 0xee may be negative and would print as
    // ffffffee.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, out.empty() ? "%02x" : " %02x", c);
        out += b;
    }
    return out;
}

#define CHECK(cond) check((cond), __LINE__, #cond)
// Each argument is evaluated once, so a call with side effects can be passed directly. Both values
// go through std::to_string, which limits this macro to numbers.
#define CHECK_EQ(actual, expected)                                                                           \
    do {                                                                                                     \
        auto a_ = (actual);                                                                                  \
        auto e_ = (expected);                                                                                \
        check(a_ == e_, __LINE__,                                                                            \
              std::string(#actual) + " is " + std::to_string(a_) + ", want " + std::to_string(e_));          \
    } while (0)
// Both sides become std::string. A bare literal ends at its first zero byte in that conversion, so
// expected bytes that contain zeros must be passed as a std::string with an explicit length.
#define CHECK_BYTES(actual, expected)                                                                        \
    do {                                                                                                     \
        std::string a_ = (actual), e_ = (expected);                                                          \
        check(a_ == e_, __LINE__,                                                                            \
              std::string(#actual) + " holds [" + hex(a_) + "], want [" + hex(e_) + "]");                    \
    } while (0)

// ---- files

// A folder of this run's own under the temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        // GetTempPathA returns a path that already ends in a backslash. The process id and tick
        // count keep runs at the same time in separate folders.
        m_path = std::string(base) + "qzdll-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(GetTickCount64());
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    ~TempDir() {
        // RemoveDirectoryA removes only an empty folder, so the files go first. Names that were
        // never created, or were registered twice, just fail to delete and are passed over.
        for (const std::string &f : m_files)
            DeleteFileA(f.c_str());
        RemoveDirectoryA(m_path.c_str());
    }
    // Registers the name for removal but creates nothing, which lets a case ask for a path that
    // must not exist.
    std::string path(const std::string &name) {
        std::string p = m_path + "\\" + name;
        m_files.push_back(p);
        return p;
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

// Points at the TempDir local to main, so tempPath and portFile work only while a group is
// running.
TempDir *g_temp = nullptr;

std::string tempPath(const std::string &name) {
    return g_temp->path(name);
}

void writeFile(const std::string &path, const std::string &bytes) {
    // Binary mode keeps \n as one byte; text mode would write \r\n and spoil the pictures and the
    // stale port bytes.
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Binary mode again, so the \r\n pairs of a log show up as they are stored. A file that cannot be
// opened gives an empty string; use exists to tell it from an empty file.
std::string readFile(const std::string &path) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

bool exists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file standing in for a printer port, holding stale bytes that the next job must replace.
std::string portFile(const std::string &name) {
    std::string p = tempPath(name);
    // The file has to exist beforehand because the DLL does not create a missing port. The 40
    // bytes also outlast a short job, so a tail that was not cut off shows up in the comparison.
    writeFile(p, std::string(40, '\xee'));
    return p;
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    // Gives 07 26 45 64 and so on. As 31 is odd, each run of 256 bytes holds every value once,
    // zero included, so a job that stopped at a zero byte would arrive short.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + 7) & 0xff);
    return s;
}

// For a file the third argument of sendx is a baud rate, for an IP address it is the TCP port. An
// empty job passes length 0, which makes the DLL look for the terminator that data() provides.
int send(const std::string &job, const std::string &port, int baud = 9600, int len = -1) {
    return g_dll.sendx(job.data(), port.c_str(), baud, 0, len < 0 ? static_cast<int>(job.size()) : len, 0, 0,
                       nullptr);
}

// ---- BMP files and the darkness rule, written from the file format itself

std::string le16(unsigned v) {
    // Low byte first: 0x1234 becomes 34 12. The braces build the string from two chars, so zero
    // bytes are kept.
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}
std::string le32(std::uint32_t v) {
    return le16(v & 0xffff) + le16(v >> 16);
}

// rows: the stored pixel rows (bottom row first), each without padding.
std::string bmpFile(unsigned width, unsigned height, unsigned bits, const std::vector<std::string> &rows,
                    const std::string &palette = std::string()) {
    std::string pixels;
    for (const std::string &row : rows) {
        pixels += row;
        // BMP rows are padded to a multiple of 4 bytes: a row of 30 gets 2 and one of 135 gets 1.
        // The outer % 4 turns a padding of 4 into 0 for rows that already fit.
        pixels.append((4 - row.size() % 4) % 4, '\0');
    }
    // Pixels start after the 14-byte file header, the 40-byte info header and the palette, so at
    // 54 for 24-bit pictures and at 62 with a two-entry palette.
    const std::uint32_t offset = 54 + static_cast<std::uint32_t>(palette.size());
    std::string f = "BM" + le32(offset + static_cast<std::uint32_t>(pixels.size())) + le32(0) + le32(offset);
    // The height is written as a positive number, which in BMP means that the bottom row is stored
    // first.
    f += le32(40) + le32(width) + le32(height) + le16(1) + le16(bits) + le32(0) +
         le32(static_cast<std::uint32_t>(pixels.size())) + le32(2835) + le32(2835) + le32(0) + le32(0);
    return f + palette + pixels;
}

// The FS q image block of a 24-bit picture: column order, top dot in the high bit, the
// picture at the bottom of its 8-dot rows; black where any channel is below threshold.
std::string referenceBlock24(unsigned w, unsigned h, const std::vector<std::string> &rows,
                             unsigned threshold) {
    // Both sizes round up to whole bytes. For 45 x 19 this gives x = 6, y = 3 and 24 - 19 = 5
    // blank dot rows on top.
    const unsigned x = (w + 7) / 8, y = (h + 7) / 8, blank = 8 * y - h;
    std::string block = {static_cast<char>(x & 0xff), static_cast<char>(x >> 8), static_cast<char>(y & 0xff),
                         static_cast<char>(y >> 8)};
    // There are 8 * x columns of y bytes each. Columns past the real width are never touched and
    // stay white: 45 dots leave three such columns of 48.
    std::string data(8 * x * y, '\0');
    for (unsigned top = 0; top < h; ++top) {
        // rows starts with the bottom row, so the top one is the last element.
        const std::string &row = rows[h - 1 - top];
        for (unsigned col = 0; col < w; ++col) {
            // The comparison is strict, so a channel equal to the threshold is not dark.
            bool black = false;
            for (unsigned c = 0; c < 3; ++c)
                black |= static_cast<unsigned char>(row[3 * col + c]) < threshold;
            if (black) {
                // With 19 rows, top row 0 is dot 5, which is 0x04 in the column's first byte; row
                // 18 is dot 23, which is 0x01 in its third.
                const unsigned dot = top + blank;
                data[col * y + dot / 8] = static_cast<char>(data[col * y + dot / 8] | (0x80 >> (dot % 8)));
            }
        }
    }
    return block + data;
}

std::vector<std::string> randomRows24(unsigned w, unsigned h, std::uint32_t seed) {
    std::vector<std::string> rows(h, std::string(3 * w, '\0'));
    for (std::string &row : rows)
        for (char &c : row) {
            // Unsigned arithmetic wraps at 32 bits, which this generator relies on. A fixed seed
            // gives the same picture in every run, and bits 16 to 23 are taken because the low
            // bits repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>((seed >> 16) & 0xff);
        }
    return rows;
}

// ---- a loopback TCP listener that serves one connection on a thread of its own

class Listener {
public:
    explicit Listener(int backlog = 4) {
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in sa{};
        // sin_port stays 0, so the system picks a free port. getsockname then writes the chosen
        // number back into sa, where m_port takes it from.
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof sa;
        m_ok = ::bind(m_socket, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
               ::listen(m_socket, backlog) == 0 &&
               ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&sa), &len) == 0;
        m_port = ntohs(sa.sin_port);
    }
    ~Listener() {
        // The thread uses this object and its socket, so it is waited for before the socket is
        // closed.
        join();
        closesocket(m_socket);
    }
    // The running thread holds this object's address, so a copy could not take it over.
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    bool ok() const { return m_ok; }
    int port() const { return m_port; }

    // Accepts one connection (waiting at most 20 s), hands it to serve, then closes it.
    void serveOne(std::function<void(SOCKET)> serve) {
        // Has to be set before CreateThread, since the new thread may call it at once.
        m_serve = std::move(serve);
        m_thread = CreateThread(nullptr, 0, &Listener::threadMain, this, 0, nullptr);
    }

    void collect() {
        // received is filled on the listener's thread, so read it only after join().
        serveOne([this](SOCKET c) { received = readAll(c); });
    }

    void join() {
        if (m_thread) {
            // The wait is bounded so that a stuck connection cannot hang the run. Clearing the
            // handle afterwards makes a second join, such as the destructor's, do nothing.
            WaitForSingleObject(m_thread, 30000);
            CloseHandle(m_thread);
            m_thread = nullptr;
        }
    }

    // Reads until the peer closes or 20 s pass.
    static std::string readAll(SOCKET c) {
        std::string all;
        char buf[65536];
        const ULONGLONG end = GetTickCount64() + 20000;
        while (GetTickCount64() < end) {
            int n = ::recv(c, buf, sizeof buf, 0);
            // 0 is an orderly close and a negative value an error; either way the caller gets what
            // arrived before it.
            if (n <= 0)
                break;
            all.append(buf, n);
        }
        return all;
    }

    static std::string readExactly(SOCKET c, std::size_t n) {
        std::string all;
        char buf[4096];
        while (all.size() < n) {
            // TCP may deliver the bytes in several parts, hence the loop. No more than the
            // remainder is requested, so later bytes stay in the socket for the next read. If the
            // peer closes early the result is shorter than n.
            int got = ::recv(c, buf, static_cast<int>(std::min(sizeof buf, n - all.size())), 0);
            if (got <= 0)
                break;
            all.append(buf, got);
        }
        return all;
    }

    std::string received;

private:
    static DWORD WINAPI threadMain(void *self) {
        auto *l = static_cast<Listener *>(self);
        fd_set set;
        FD_ZERO(&set);
        FD_SET(l->m_socket, &set);
        timeval tv{20, 0};
        // Lets the thread end by itself when the DLL never connects, as in the cases where the
        // call is expected to fail. Winsock ignores the first argument.
        if (::select(0, &set, nullptr, nullptr, &tv) != 1)
            return 0;
        SOCKET c = ::accept(l->m_socket, nullptr, nullptr);
        if (c == INVALID_SOCKET)
            return 0;
        l->m_serve(c);
        // The connection closes as soon as serve returns, so a serve function that must keep it
        // open has to go on reading.
        closesocket(c);
        return 0;
    }

    SOCKET m_socket = INVALID_SOCKET;
    bool m_ok = false;
    int m_port = 0;
    HANDLE m_thread = nullptr;
    std::function<void(SOCKET)> m_serve;
};

// A port number nobody listens on: a listener's, after it closed.
int freePort() {
    Listener reserve;
    return reserve.port();
}

ULONGLONG elapsedSince(ULONGLONG start) {
    return GetTickCount64() - start;
}

// ---- files and device names as ports

const std::vector<Case> kFileCases = {
    {"a job to a file port replaces what the file held",
     [] {
         const std::string port = portFile("port.bin");
         // The literal is split after \x00 because C and D are hex digits and would otherwise be
         // read as part of the escape. The job is 7 bytes long with its zero inside.
         CHECK_EQ(send(std::string("\x1b@AB\x00"
                                   "CD",
                                   7),
                       port),
                  0);
         CHECK_BYTES(readFile(port), std::string("\x1b@AB\x00"
                                                 "CD",
                                                 7));
     }},
    {"len 0 sends up to the first zero byte, len 5 carries it",
     [] {
         const std::string port = portFile("port.bin");
         CHECK_EQ(g_dll.sendx("ABC", port.c_str(), 0, 0, 0, 0, 0, nullptr), 0);
         CHECK_BYTES(readFile(port), "ABC");
         // With length 0 this job would end after "AB"; the explicit 5 carries the zero byte and
         // "CD" as well.
         CHECK_EQ(g_dll.sendx("AB\0CD", port.c_str(), 0, 0, 5, 0, 0, nullptr), 0);
         CHECK_BYTES(readFile(port), std::string("AB\0CD", 5));
     }},
    {"an empty job leaves an empty file",
     [] {
         const std::string port = portFile("port.bin");
         CHECK_EQ(g_dll.sendx("", port.c_str(), 0, 0, 0, 0, 0, nullptr), 0);
         CHECK_BYTES(readFile(port), "");
     }},
    {"a job of 1300 bytes arrives whole through its 512-byte pieces",
     [] {
         const std::string port = portFile("port.bin");
         // 1300 bytes make two full pieces of 512 and one of 276, so a short last piece is covered
         // too.
         const std::string job = pattern(1300);
         CHECK_EQ(send(job, port), 0);
         CHECK_BYTES(readFile(port), job);
     }},
    {"a missing file or device does not open and is never created",
     [] {
         // tempPath only names the file, so finding it afterwards would mean that the DLL had
         // created it.
         const std::string missing = tempPath("missing.bin");
         CHECK_EQ(send("A", missing), 1);
         CHECK(!exists(missing));
         CHECK_EQ(send("A", "COM200"), 1);
         CHECK_EQ(send("A", "LPT9"), 1);
         CHECK_EQ(send("A", std::string(124, 'x')), 1);
     }},
    {"the caller's handle is written to and left open",
     [] {
         const std::string port = portFile("port.bin");
         HANDLE h =
             CreateFileA(port.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         CHECK(h != INVALID_HANDLE_VALUE);
         // The DLL writes at the handle's current position and does not truncate, so the job is
         // expected after the 40 stale bytes.
         SetFilePointer(h, 0, nullptr, FILE_END);
         // Windows handle values fit in 32 bits even in a 64-bit process, so the cast to the
         // export's int parameter keeps them whole.
         const int hdv = static_cast<int>(reinterpret_cast<std::intptr_t>(h));
         CHECK_EQ(g_dll.sendx("job", "", 0, hdv, 3, 0, 0, nullptr), 0);
         DWORD n = 0;
         CHECK(WriteFile(h, "!", 1, &n, nullptr) && n == 1); // still open
         // The handle was opened with no sharing, so readFile could not open the file until it is
         // closed.
         CloseHandle(h);
         CHECK_BYTES(readFile(port), std::string(40, '\xee') + "job!");
     }},
    {"rwPP writes its command to a file and reads nothing back",
     [] {
         const std::string port = portFile("port.bin");
         char buf[16] = "unchanged";
         CHECK_EQ(g_dll.rwPP(23, buf, port.c_str(), 9600, 0), 0);
         CHECK_BYTES(readFile(port), "\x1d\x67\x38\x01");
         // The second command replaces the first in the file, just as a new job does.
         CHECK_EQ(g_dll.rwPP(3, buf, port.c_str(), 9600, 0), 0);
         CHECK_BYTES(readFile(port), "\x1d\x49\x42");
         CHECK_BYTES(std::string(buf), "unchanged");
     }},
    {"PrnBitmap sends FS p with the size mode",
     [] {
         const std::string port = portFile("port.bin");
         // The size mode goes out as an ASCII digit, so mode 0 is 0x30 and mode 3 is 0x33, while
         // the image number is sent as a plain byte.
         CHECK_EQ(g_dll.PrnBitmap(1, 0, port.c_str(), 0, 0), 0);
         CHECK_BYTES(readFile(port), "\x1c\x70\x01\x30");
         CHECK_EQ(g_dll.PrnBitmap(7, 3, port.c_str(), 0, 0), 0);
         CHECK_BYTES(readFile(port), "\x1c\x70\x07\x33");
     }},
};

// ---- loopback TCP

const std::vector<Case> kTcpCases = {
    {"a 1300-byte job arrives whole over TCP",
     [] {
         Listener l;
         CHECK(l.ok());
         l.collect();
         const std::string job = pattern(1300);
         CHECK_EQ(send(job, "127.0.0.1", l.port()), 0);
         l.join();
         CHECK_BYTES(l.received, job);
     }},
    {"the reply is read into the caller's buffer",
     [] {
         Listener l;
         l.serveOne([](SOCKET c) {
             // Waiting for the whole query keeps the answer from going out before it. The readAll
             // after the send holds the connection open until the DLL closes it.
             Listener::readExactly(c, 3);
             ::send(c, "OK!", 3, 0);
             Listener::readAll(c);
         });
         char reply[16] = {};
         CHECK_EQ(g_dll.sendx("\x10\x04\x01", "127.0.0.1", l.port(), 0, 3, 10, 16, reply), 0);
         l.join();
         CHECK_BYTES(std::string(reply), "OK!");
     }},
    {"a printer that never answers gives an empty reply at the receive bound",
     [] {
         Listener l;
         // The listener takes the query and stays connected without answering. That counts as
         // success with an untouched buffer, not as a failed write.
         l.serveOne([](SOCKET c) { Listener::readAll(c); });
         char reply[16] = "untouched";
         const ULONGLONG start = GetTickCount64();
         CHECK_EQ(g_dll.sendx("Q", "127.0.0.1", l.port(), 0, 1, 1, 16, reply), 0);
         CHECK(elapsedSince(start) < 15000);
         l.join();
         CHECK_BYTES(std::string(reply), "untouched");
     }},
    // Wine reports a reset that arrives before a reply as an orderly end (recv gives 0), so
    // the reset is shown where every system reports it: on the sends that follow it.
    {"a peer that resets the connection mid-job is a failed write",
     [] {
         Listener l;
         l.serveOne([](SOCKET c) {
             Listener::readExactly(c, 512);
             // Linger switched on with a time of 0 makes the closesocket in threadMain send a
             // reset instead of an orderly end. The 8000-byte job leaves many sends to run into
             // it.
             linger hard{1, 0};
             setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard), sizeof hard);
         });
         CHECK_EQ(send(pattern(8000), "127.0.0.1", l.port()), 2);
         l.join();
     }},
    {"a refused connection is result 1 after the bounded retries",
     [] {
         const int port = freePort();
         const ULONGLONG start = GetTickCount64();
         CHECK_EQ(send("A", "127.0.0.1", port), 1);
         CHECK(elapsedSince(start) < 60000);
     }},
    {"a connect that gets no answer ends at its bound",
     [] {
         // Nothing ever accepts on this listener, so the connections opened below stay in its
         // queue and use it up.
         Listener l(0);
         CHECK(l.ok());
         sockaddr_in sa{};
         sa.sin_family = AF_INET;
         sa.sin_port = htons(static_cast<u_short>(l.port()));
         sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         std::vector<SOCKET> fillers;
         bool full = false;
         for (int i = 0; i < 16 && !full; ++i) {
             SOCKET c = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
             u_long nb = 1;
             ioctlsocket(c, FIONBIO, &nb);
             ::connect(c, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
             fd_set w;
             FD_ZERO(&w);
             FD_SET(c, &w);
             timeval tv{0, 500000};
             // A non-blocking connect becomes writable once it is answered. No answer within half
             // a second means that the queue is full, and the DLL's own attempt will meet the same
             // silence.
             full = ::select(0, nullptr, &w, nullptr, &tv) == 0;
             // Kept open until the DLL's call has returned, because closing them could free room
             // in the queue.
             fillers.push_back(c);
         }
         CHECK(full);
         const ULONGLONG start = GetTickCount64();
         CHECK_EQ(send("A", "127.0.0.1", l.port()), 1);
         CHECK(elapsedSince(start) < 15000);
         for (SOCKET c : fillers)
             closesocket(c);
     }},
    {"rwPP over TCP writes the query and reads the 16-byte answer",
     [] {
         Listener l;
         std::string command;
         l.serveOne([&](SOCKET c) {
             command = Listener::readExactly(c, 3);
             ::send(c, "QZ-4100 FW 1.2.3", 16, 0);
             Listener::readAll(c);
         });
         // 16 bytes for the answer and one more that stays zero.
         char buf[17] = {};
         CHECK_EQ(g_dll.rwPP(3, buf, "127.0.0.1", l.port(), 0), 0);
         l.join();
         CHECK_BYTES(command, "\x1d\x49\x42");
         CHECK_BYTES(std::string(buf, 16), "QZ-4100 FW 1.2.3");
     }},
    {"rwPP index 23 over TCP writes GS g 8 and reads nothing",
     [] {
         Listener l;
         l.collect();
         char buf[16] = "untouched";
         CHECK_EQ(g_dll.rwPP(23, buf, "127.0.0.1", l.port(), 0), 0);
         l.join();
         CHECK_BYTES(l.received, "\x1d\x67\x38\x01");
         CHECK_BYTES(std::string(buf), "untouched");
     }},
    {"TCP port numbers outside 1..65535 are refused",
     [] {
         Listener l;
         // Cut to 16 bits, this number would be the listener's own port and the connect would
         // succeed. Result 1 therefore shows that the range is checked on the full value.
         CHECK_EQ(send("A", "127.0.0.1", l.port() + 65536), 1);
         CHECK_EQ(send("A", "127.0.0.1", 0), 1);
     }},
};

// ---- BMP conversion and FS q

// The 10 x 3 one-bit picture with a black dot top left and one bottom right.
std::string onebitBmp(char firstPaletteByte) {
    // Rows bottom first: the bottom row has pixel 9 set, the top row pixel 0.
    std::vector<std::string> rows = {std::string("\x00\x40", 2), std::string("\x00\x00", 2),
                                     std::string("\x80\x00", 2)};
    // Two palette entries of four bytes. The last zero is appended on its own because a literal
    // would end at it. The callers pass 0xff, which makes both entries white, and the set bits are
    // still expected as black dots.
    std::string palette =
        std::string(1, firstPaletteByte) + std::string(3, firstPaletteByte) + "\xff\xff\xff";
    palette += '\0';
    return bmpFile(10, 3, 1, rows, palette);
}

const std::vector<Case> kBitmapCases = {
    {"a one-bit picture becomes its FS q block",
     [] {
         const std::string bmp = tempPath("one.bmp"), port = portFile("port.bin");
         writeFile(bmp, onebitBmp('\xff'));
         // The list lives in the DLL and outlasts a case, so cases that use it empty it first.
         CHECK_EQ(g_dll.RegBitmap(""), 0);
         CHECK_EQ(g_dll.DefBitmap(bmp.c_str(), port.c_str(), 0, 0), 0);
         // After 1c 71 and the picture count come the width and height in bytes, 2 and 1, low byte
         // first.
         const std::string want("\x1c\x71\x01\x02\x00\x01\x00", 7);
         std::string data(16, '\0');
         data[0] = 0x04; // pixel (0, 0): top of the picture, 5 blank dots above it
         // Row 2 below 5 blank rows is dot 7, so 0x80 >> 7.
         data[9] = 0x01; // pixel (9, 2)
         CHECK_BYTES(readFile(port), want + data);
     }},
    {"two 24-bit pictures make one FS q message in list order",
     [] {
         const std::string a = tempPath("a.bmp"), b = tempPath("b.bmp"), port = portFile("port.bin");
         // Neither width nor height is a multiple of 8, and the rows need 1 and 2 bytes of
         // padding, so rounding errors in any of these would show.
         const auto rowsA = randomRows24(45, 19, 1311), rowsB = randomRows24(10, 9, 77);
         writeFile(a, bmpFile(45, 19, 24, rowsA));
         writeFile(b, bmpFile(10, 9, 24, rowsB));
         CHECK_EQ(g_dll.RegBitmap(""), 0);
         CHECK_EQ(g_dll.RegBitmap(a.c_str()), 1);
         CHECK_EQ(g_dll.RegBitmap(b.c_str()), 2);
         CHECK_EQ(g_dll.DefBitmap(nullptr, port.c_str(), 0, 0), 0);
         // 143 is the threshold in force when setColor has not been called. The setColor case puts
         // it back for the cases that follow.
         CHECK_BYTES(readFile(port), "\x1c\x71\x02" + referenceBlock24(45, 19, rowsA, 143) +
                                         referenceBlock24(10, 9, rowsB, 143));
         CHECK_EQ(g_dll.DefBitmap(nullptr, port.c_str(), 0, 0), 7); // a definition empties the list
     }},
    {"setColor moves the darkness threshold",
     [] {
         const std::string bmp = tempPath("grey.bmp"), port = portFile("port.bin");
         const std::vector<std::string> rows = {std::string(30, '\xc7')}; // 10 pixels of 199
         writeFile(bmp, bmpFile(10, 1, 24, rows));
         // 0x1c8 is 456, and 456 - 256 = 200. Grey 199 is below that and prints black; at 143 the
         // same picture comes out blank.
         CHECK_EQ(g_dll.setColor(0x1c8), 0); // low 8 bits: 200
         CHECK_EQ(g_dll.DefBitmap(bmp.c_str(), port.c_str(), 0, 0), 0);
         CHECK_BYTES(readFile(port), "\x1c\x71\x01" + referenceBlock24(10, 1, rows, 200));
         CHECK_EQ(g_dll.setColor(143), 0);
         CHECK_EQ(g_dll.DefBitmap(bmp.c_str(), port.c_str(), 0, 0), 0);
         CHECK_BYTES(readFile(port), "\x1c\x71\x01" + referenceBlock24(10, 1, rows, 143));
     }},
    {"a file that is not a BMP is result 2 and the list is kept",
     [] {
         const std::string text = tempPath("notes.bmp"), good = tempPath("one.bmp"),
                           port = portFile("port.bin");
         writeFile(text, "just some text, not a picture\r\n");
         writeFile(good, onebitBmp('\xff'));
         CHECK_EQ(g_dll.RegBitmap(""), 0);
         CHECK_EQ(g_dll.RegBitmap(good.c_str()), 1);
         CHECK_EQ(g_dll.DefBitmap(text.c_str(), port.c_str(), 0, 0), 2);
         // The stale bytes are still there, so the bad picture was noticed before the port was
         // emptied.
         CHECK_BYTES(readFile(port), std::string(40, '\xee'));
         // 3 and not 2: DefBitmap had added its own file to the list before it failed, and both
         // entries were kept.
         CHECK_EQ(g_dll.RegBitmap(good.c_str()), 3);
         CHECK_EQ(g_dll.RegBitmap(""), 0);
     }},
    // The message box comes up without an owner window; without a display Wine closes it at
    // once, so the call returns its 6.
    {"a BMP with 2 bits per pixel is refused with result 6",
     [] {
         const std::string bmp = tempPath("two.bmp"), port = portFile("port.bin");
         writeFile(bmp, bmpFile(8, 2, 2, {std::string("\x00\x00", 2), std::string("\xff\xff", 2)}));
         CHECK_EQ(g_dll.RegBitmap(""), 0);
         CHECK_EQ(g_dll.DefBitmap(bmp.c_str(), port.c_str(), 0, 0), 6);
         CHECK_BYTES(readFile(port), std::string(40, '\xee'));
         CHECK_EQ(g_dll.RegBitmap(""), 0);
     }},
    {"a picture that cannot be sent is result 4 and the list is kept",
     [] {
         const std::string good = tempPath("one.bmp");
         writeFile(good, onebitBmp('\xff'));
         CHECK_EQ(g_dll.RegBitmap(""), 0);
         CHECK_EQ(g_dll.DefBitmap(good.c_str(), tempPath("missing.bin").c_str(), 0, 0), 4);
         // The picture of the failed call is still registered as the first entry, so this one is
         // the second.
         CHECK_EQ(g_dll.RegBitmap(good.c_str()), 2);
         CHECK_EQ(g_dll.RegBitmap(""), 0);
     }},
};

// ---- result codes

const std::vector<Case> kResultCases = {
    {"model label before and after a USB probe that finds nothing",
     [] {
         char label[64] = {};
         // The label has to be read before the USB probe, because the failed search leaves it at
         // TG520.
         CHECK_EQ(g_dll.getModel(label), 0);
         CHECK_BYTES(std::string(label), "QZ-4100");
         CHECK_EQ(g_dll.setModel("QZ3240"), 0);
         CHECK_EQ(g_dll.setModel("qz3240x"), 0);
         CHECK_EQ(send("A", "usb"), 1); // no printer of the model table is present
         CHECK_EQ(g_dll.getModel(label), 0);
         CHECK_BYTES(std::string(label), "TG520");
     }},
    {"RegBitmap counts, clears, refuses a full list and long paths",
     [] {
         CHECK_EQ(g_dll.RegBitmap(""), 0);
         CHECK_EQ(g_dll.RegBitmap(nullptr), 0);
         // Registering only counts names: the same one is taken 255 times over. The plain if keeps
         // the number of the failing round in the message.
         for (int i = 1; i <= 255; ++i)
             if (g_dll.RegBitmap("x.bmp") != i)
                 check(false, __LINE__, "registration " + std::to_string(i));
         CHECK_EQ(g_dll.RegBitmap("x.bmp"), 257);
         CHECK_EQ(g_dll.RegBitmap(""), 0);
         CHECK_EQ(g_dll.RegBitmap(std::string(512, 'p').c_str()), 258);
         // 511 characters is the longest path taken, and the count of 1 shows that the refused
         // path was not added.
         CHECK_EQ(g_dll.RegBitmap(std::string(511, 'p').c_str()), 1);
         CHECK_EQ(g_dll.RegBitmap(""), 0);
     }},
    {"DefBitmap: nothing to define, no port",
     [] {
         CHECK_EQ(g_dll.RegBitmap(""), 0);
         CHECK_EQ(g_dll.DefBitmap(nullptr, "COM1", 0, 0), 7);
         CHECK_EQ(g_dll.DefBitmap("", "COM1", 0, 0), 7);
         // A missing port is reported before the picture file is opened, so 5 comes back and not
         // 2.
         CHECK_EQ(g_dll.DefBitmap("x.bmp", "", 0, 0), 5);
         CHECK_EQ(g_dll.DefBitmap("x.bmp", nullptr, 0, 0), 5);
         CHECK_EQ(g_dll.RegBitmap("y.bmp"), 1); // 5 left the list unchanged
         CHECK_EQ(g_dll.RegBitmap(""), 0);
     }},
    {"PrnBitmap refuses image numbers outside 1..255",
     [] {
         // COM200 does not exist, so 3 instead of 1 shows that the number is checked before the
         // port is opened. The valid number on the last line gets as far as the open and fails
         // there.
         CHECK_EQ(g_dll.PrnBitmap(0, 0, "COM200", 0, 0), 3);
         CHECK_EQ(g_dll.PrnBitmap(256, 0, "COM200", 0, 0), 3);
         CHECK_EQ(g_dll.PrnBitmap(1, 0, "COM200", 0, 0), 1);
     }},
    {"rwPP argument checks",
     [] {
         char buf[64] = {};
         CHECK_EQ(g_dll.rwPP(3, nullptr, "COM200", 9600, 0), 9);
         CHECK_EQ(g_dll.rwPP(0, buf, "COM200", 9600, 0), 9);
         CHECK_EQ(g_dll.rwPP(24, buf, "COM200", 9600, 0), 9);
         CHECK_EQ(g_dll.rwPP(3, buf, nullptr, 9600, 0), 9);
         // With 960517 in place of a baud rate rwPP switches to its extended commands, which have
         // an index range of their own: 50 and 74 lie outside it, while 52 and 60 pass the range
         // check.
         CHECK_EQ(g_dll.rwPP(50, buf, "COM200", 960517, 0), 10);
         CHECK_EQ(g_dll.rwPP(74, buf, "COM200", 960517, 0), 10);
         // buf is still all zeros here, so the command has no value to send.
         CHECK_EQ(g_dll.rwPP(52, buf, "COM200", 960517, 0), 11);
         std::memset(buf, '7', 60);
         CHECK_EQ(g_dll.rwPP(60, buf, "COM200", 960517, 0), 11); // a 60-byte value does not fit
         CHECK_EQ(g_dll.rwPP(3, buf, "COM200", 9600, 0), 1);
     }},
    {"the do-nothing and setting exports return 0",
     [] {
         char reply[4] = "abc";
         // The port does not exist, yet the result is 0 and reply keeps its text.
         CHECK_EQ(g_dll.sendy("x", "COM200", 0, 0, 1, 10, 4, reply), 0);
         CHECK_BYTES(std::string(reply), "abc");
         CHECK_EQ(g_dll.setColor(143), 0);
     }},
};

// ---- the diagnostic log

const std::vector<Case> kLogCases = {
    {"QZ4100_LOG names a log file that is appended to in text mode",
     [] {
         const std::string logFile = tempPath("qzdll.log"), port = portFile("port.bin");
         // The log has to exist beforehand, since the DLL appends to it but does not create it.
         writeFile(logFile, "");
         // Set long after the DLL was loaded, so this works only because the variable is looked up
         // during the call.
         SetEnvironmentVariableA("QZ4100_LOG", logFile.c_str());
         CHECK_EQ(send("ABC", port), 0);
         SetEnvironmentVariableA("QZ4100_LOG", nullptr);
         const std::string log = readFile(logFile);
         CHECK(log.find("\r\n in sendx: port=" + port + ", baud=9600, hdv=0, len=3, tm=") !=
               std::string::npos);
         CHECK(log.find(" 41 42 43\r\n") != std::string::npos);
         CHECK(log.find(" out sendx at ") != std::string::npos);
         // In text mode each \n is stored as \r\n, so two \n bytes can never stand side by side.
         CHECK(log.find("\n\n") == std::string::npos);
     }},
    {"no log file, no log",
     [] {
         const std::string logFile = tempPath("absent.log"), port = portFile("port.bin");
         SetEnvironmentVariableA("QZ4100_LOG", logFile.c_str());
         CHECK_EQ(send("ABC", port), 0);
         SetEnvironmentVariableA("QZ4100_LOG", nullptr);
         CHECK(!exists(logFile));
     }},
    {"without QZ4100_LOG the log is qzdll.log in the root of the current drive",
     [] {
         const std::string port = portFile("port.bin");
         char before[MAX_PATH];
         // The current directory belongs to the whole process, so it is saved here and put back
         // before the checks.
         GetCurrentDirectoryA(MAX_PATH, before);
         SetCurrentDirectoryA("C:\\");
         writeFile("C:\\qzdll.log", "");
         // The null buffer makes the call fail with 9, but it is logged all the same. No job is
         // sent.
         CHECK_EQ(g_dll.rwPP(23, nullptr, port.c_str(), 9600, 0), 9);
         const std::string log = readFile("C:\\qzdll.log");
         // This file lies outside the TempDir, so the case has to remove it itself.
         DeleteFileA("C:\\qzdll.log");
         SetCurrentDirectoryA(before);
         CHECK(log.find(" in rwPP, idx=23, buf=") != std::string::npos);
     }},
};

struct Group {
    const char *name;
    const std::vector<Case> *cases;
};

// The names are the values accepted as the program's first argument. The usage text in main
// repeats them and has to be kept in step.
const Group kGroups[] = {
    {"files", &kFileCases},     {"tcp", &kTcpCases}, {"bitmap", &kBitmapCases},
    {"results", &kResultCases}, {"log", &kLogCases},
};

int runGroup(const Group &g) {
    int failed = 0;
    for (const Case &c : *g.cases) {
        g_failures.clear();
        c.run();
        std::printf("[%s] %s: %s\n", g_failures.empty() ? "  OK  " : " FAIL ", g.name, c.name);
        for (const std::string &f : g_failures)
            std::printf("         %s\n", f.c_str());
        failed += g_failures.empty() ? 0 : 1;
        // Flushed after each case so that the results so far are not lost if a later case crashes
        // or hangs.
        std::fflush(stdout);
    }
    std::printf("%s: %d of %zu cases failed\n", g.name, failed, g.cases->size());
    return failed;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::printf("usage: qz4100_wine_tests GROUP (files, tcp, bitmap, results, log)\n");
        // 100 and 101 lie far above the number of cases in any group, so they cannot be mistaken
        // for a count of failures.
        return 100;
    }
    if (!loadDll())
        return 101;
    WSADATA wsa;
    // Has to come before the first Listener and its socket calls.
    WSAStartup(MAKEWORD(2, 2), &wsa);
    // Lives until main returns, so its destructor removes the files after the group has finished.
    TempDir temp;
    g_temp = &temp;
    for (const Group &g : kGroups)
        if (std::strcmp(g.name, argv[1]) == 0)
            return runGroup(g);
    std::printf("unknown group %s\n", argv[1]);
    return 100;
}
