// What every subcommand shares: the port options, messages on standard error that name the
// port or file, the library's result codes in words, and reading whole files.
#pragma once

#include "port_target.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qzcli {

struct PortOptions {
    std::string port;                 // --port (or QZ_PORT)
    std::optional<std::int64_t> baud; // --baud
    bool quiet = false;               // --quiet: no progress bar, no summary line
};

// Prints "qz: text" on standard error and returns code.
int fail(int code, const std::string &text);

// Resolves --port/--baud; on failure prints why and returns nothing.
std::optional<PortTarget> portOrFail(const PortOptions &o);

// The result of sendx (and PrnBitmap) in words.
std::string sendResultWords(int rc);

// Why a port could not be opened, as far as can be told from outside the library.
std::string openFailureHint(const PortTarget &t);

// The message for a failed send to t (result rc) and its exit code; Ctrl-C wins.
int sendFailure(const PortTarget &t, int rc, const std::string &what);

// Opens an input file for reading when it is a regular file. The descriptor, or -1 with error
// set (naming the path): missing, unreadable, a folder, or not a regular file (a FIFO, device
// or socket, which may block for ever or never end: standard input is the way for those).
int openInputFile(const std::string &path, std::string &error);

// Reads a whole regular file ("-": standard input). Nothing, and error set, when it cannot.
std::optional<std::string> readWholeFile(const std::string &path, std::string &error);

// Sends what descriptor fd delivers until its end with the library's qzSendStream, in
// bounded pieces (memory does not grow with the job), with the progress bar and Ctrl-C;
// length: the job's length when known, else -1. Prints a summary line unless quiet.
// The exit code.
int sendStream(const PortOptions &o, int fd, std::int64_t length, const std::string &what);

// Sends bytes with sendx, with the progress bar and Ctrl-C; prints a summary line unless
// quiet. The exit code.
int sendBytes(const PortOptions &o, const std::string &bytes, const std::string &what);

} // namespace qzcli
