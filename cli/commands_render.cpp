// render: the virtual printer's offline rendering, run from the program beside qz.
#include "commands.h"

#include "exit_codes.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

// POSIX leaves this declaration to the program; it is passed on so the child gets qz's
// environment.
extern char **environ;

namespace qzcli {
namespace {

constexpr const char *kVirtualPrinter = "qz-virtual-printer";

// The folder of the running program (never the current directory or PATH).
std::string ownFolder() {
    char path[PATH_MAX];
    // readlink does not end the text with a null, so the string below is built from the length n.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    std::string p(path, static_cast<std::size_t>(n));
    return p.substr(0, p.rfind('/'));
}

} // namespace

int runRender(const std::vector<std::string> &jobs, const std::string &outDir) {
    const std::string program = ownFolder() + "/" + kVirtualPrinter;
    if (::access(program.c_str(), X_OK) != 0)
        return fail(kExitPortFailed, "render needs the virtual printer, " + program +
                                         ", which is not there: build it (bash scripts/build.sh)");
    // All inputs are checked before the child starts. "-" is exempt, being no path. st starts
    // zeroed, so after a failed stat it is not taken for a folder and the system's error is given.
    for (const std::string &job : jobs) {
        struct stat st {};
        if (job != "-" && (::stat(job.c_str(), &st) != 0 || S_ISDIR(st.st_mode)))
            return fail(kExitBadInput,
                        job + ": " + (S_ISDIR(st.st_mode) ? "is a folder" : std::strerror(errno)));
    }
    std::vector<std::string> args{program, "render"};
    args.insert(args.end(), jobs.begin(), jobs.end());
    args.insert(args.end(), {"-o", outDir});
    // argv points into the strings of args, so args must not grow or change until posix_spawn has
    // returned.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc). With no
    // file actions the child shares qz's standard input and output.
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0)
        return fail(kExitPortFailed, program + ": cannot be started: " + std::strerror(rc));
    int status = 0;
    // A signal can interrupt the wait. Without the retry, status would still be 0, which reads as
    // a successful exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return kExitOk;
    return fail(kExitPortFailed, std::string("the virtual printer's render failed (") +
                                     (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                                        : "signal " + std::to_string(WTERMSIG(status))) +
                                     ")");
}

} // namespace qzcli
