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
    std::optional<std::string> output; // --output FILE or -: write the job there instead
};

// Prints "qz: text" on standard error (under --json also the failure's JSON document on
// standard output) and returns code.
int fail(int code, const std::string &text);

// Resolves --port/--baud; on failure prints why and returns nothing.
std::optional<PortTarget> portOrFail(const PortOptions &o);



// The message for a failed send to t (result rc) and its exit code; Ctrl-C wins.
int sendFailure(const PortTarget &t, int rc, const std::string &what);

// Opens an input file for reading when it is a regular file. The descriptor; else error is
// set (naming the path) and the result is kCannotOpen (missing or unreadable) or kNotAFile (a
// folder, or not a regular file: a FIFO, device or socket may block for ever or never end;
// standard input is the way for those).
constexpr int kCannotOpen = -1, kNotAFile = -2;
int openInputFile(const std::string &path, std::string &error);

// Reads a whole regular file ("-": standard input). Nothing, and error set, when it cannot.
std::optional<std::string> readWholeFile(const std::string &path, std::string &error);

// Sends what descriptor fd delivers until its end with the library's qzSendStream, in
// bounded pieces (memory does not grow with the job), with the progress bar and Ctrl-C;
// length: the job's length when known, else -1. Prints a summary line unless quiet.
// The exit code.
int sendStream(const PortOptions &o, int fd, std::int64_t length, const std::string &what);

// Sends bytes with sendx, with the progress bar and Ctrl-C (or writes them to --output);
// prints a summary line unless quiet. The exit code.
int sendBytes(const PortOptions &o, const std::string &bytes, const std::string &what);

} // namespace qzcli
