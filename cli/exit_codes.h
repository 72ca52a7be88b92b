// The command's exit codes, documented in the README and in `qz --help`.
#pragma once

namespace qzcli {

enum ExitCode : int {
    kExitOk = 0,           // done; for `status`: the printer is ready
    kExitPortFailed = 1,   // the port could not be opened, a write failed, the printer refused
    kExitUsage = 2,        // bad command line: unknown command or option, number out of range
    kExitBadInput = 3,     // an input file is missing, unreadable or not a supported picture
    kExitNoAnswer = 4,     // status: the printer did not answer
    kExitOffline = 5,      // status: the printer is off line (cover open, or another cause)
    kExitPaperOut = 6,     // status: the paper has run out
    kExitPrinterError = 7, // status: mechanical, cutter, unrecoverable or auto-recoverable error
    kExitSomeFailed = 9,   // fleet: the command failed on some printers (each one's code is in the report)
    kExitCancelled = 130,  // interrupted with Ctrl-C (the port was closed)
};

inline constexpr const char *kExitCodeHelp =
    "Exit codes: 0 done (status: ready), 1 port or printer failure, 2 bad command line,\n"
    "3 bad input file, 4 no answer, 5 off line, 6 paper out, 7 printer error,\n"
    "9 fleet: some printers failed, 130 cancelled.";

} // namespace qzcli
