// send, drawer, cut and logo print: one job each, written with sendx or PrnBitmap.
#include "commands.h"

#include "exit_codes.h"
#include "progress_bar.h"
#include "qz4100.h"

#include "jobs/drawer_jobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace qzcli {

// The job is read as it is sent, in bounded pieces: a job of any length, or one that never
// ends (standard input from a generator), keeps qz's memory where it is.
int runSend(const PortOptions &o, const std::string &file) {
    if (file == "-")
        return sendStream(o, STDIN_FILENO, -1, "standard input");
    std::string error;
    const int fd = openInputFile(file, error);
    if (fd < 0)
        return fail(kExitBadInput, error);
    struct stat st {};
    const std::int64_t length = ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    const int rc = sendStream(o, fd, length, file);
    ::close(fd);
    return rc;
}

int runDrawer(const PortOptions &o, int drawer) {
    const QByteArray job = Drawer::kickJob(drawer);
    return sendBytes(o, std::string(job.constData(), static_cast<std::size_t>(job.size())),
                     "drawer " + std::to_string(drawer) + " kick");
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
    auto t = portOrFail(o);
    if (!t)
        return kExitUsage;
    startProgress(false, t->tcp);
    const int rc = PrnBitmap(n, mode, t->name.c_str(), t->baud, 0);
    stopProgress();
    if (rc == 3)
        return fail(kExitUsage, "NV image number " + std::to_string(n) + " is outside 1 to 255");
    if (rc != 0)
        return sendFailure(*t, rc, "printing NV image " + std::to_string(n));
    if (!o.quiet)
        std::printf("NV image %d printed on %s\n", n, t->shown.c_str());
    return kExitOk;
}

} // namespace qzcli
