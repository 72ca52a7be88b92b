// send, drawer, cut, logo print, barcode and qr: one job each, written with sendx (or to --output).
#include "commands.h"

#include "exit_codes.h"
#include "qz4100.h"

#include "jobs/drawer_jobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qzcli {

int runSend(const PortOptions &o, const SendOptions &s) {
    std::string error;
    if (s.hex) {
        auto bytes = parseHexBytes(*s.hex, error);
        if (!bytes)
            return fail(kExitUsage, error);
        return sendBytes(o, *bytes, "hex bytes");
    }
    if (s.text) {
        auto bytes = unescapeText(*s.text, error);
        if (!bytes)
            return fail(kExitUsage, error);
        std::string job;
        if (s.codePage) {
            const std::string &cp = *s.codePage;
            if (cp.empty() || cp.size() > 3 || !std::all_of(cp.begin(), cp.end(), ::isdigit) || std::stoi(cp) > 255)
                return fail(kExitUsage, "code page \"" + cp + "\" is not a number from 0 to 255");
            job = std::string("\x1bt", 2) + static_cast<char>(std::stoi(cp)); // ESC t n
        }
        return sendBytes(o, job + *bytes, "text");
    }
    // A file is read as it is sent, in bounded pieces: a job of any length, or one that never
    // ends (standard input from a generator), keeps qz's memory where it is.
    if (s.file == "-")
        return sendStream(o, STDIN_FILENO, -1, "standard input");
    const int fd = openInputFile(s.file, error);
    if (fd < 0)
        return fail(kExitBadInput, error);
    struct stat st {};
    const std::int64_t length = ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    const int rc = sendStream(o, fd, length, s.file);
    ::close(fd);
    return rc;
}

int runDrawer(const PortOptions &o, int drawer) {
    return sendBytes(o, jobs::Drawer::kickJob(drawer), "drawer " + std::to_string(drawer) + " kick");
}

int runCut(const PortOptions &o, bool full, std::optional<int> feedLines) {
    std::string job;
    if (feedLines)
        job += std::string("\x1b"
                           "d",
                           2) +
               static_cast<char>(*feedLines);            // ESC d n: feed n lines
    job += std::string("\x1dV", 2) + (full ? '0' : '1'); // GS V 48 full, GS V 49 partial
    return sendBytes(o, job, full ? "full cut" : "partial cut");
}

int runLogoPrint(const PortOptions &o, int n, int mode) {
    // FS p n m, the bytes PrnBitmap sends.
    const std::string job = std::string("\x1cp", 2) + static_cast<char>(n) + static_cast<char>('0' + mode);
    return sendBytes(o, job, "NV image " + std::to_string(n));
}

int runBarcode(const PortOptions &o, const std::string &type, const std::string &data, const BarcodeOptions &b) {
    std::string error;
    const auto job = barcodeJob(type, data, b, error);
    if (!job)
        return fail(kExitUsage, error);
    return sendBytes(o, *job, type + " barcode");
}

int runQr(const PortOptions &o, const std::string &data, int moduleSize, const std::string &errorCorrection) {
    std::string error;
    const auto job = qrJob(data, moduleSize, errorCorrection.empty() ? 'M' : errorCorrection[0], error);
    if (!job)
        return fail(kExitUsage, error);
    return sendBytes(o, *job, "QR code");
}

} // namespace qzcli
