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


// Why a port could not be opened, as far as can be told from outside the library.
std::string openFailureHint(const PortTarget &t);

// The message for a failed send to t (result rc) and its exit code; Ctrl-C wins.
int sendFailure(const PortTarget &t, int rc, const std::string &what);

// Reads a whole file ("-": standard input). Nothing, and error set, when it cannot.
std::optional<std::string> readWholeFile(const std::string &path, std::string &error);

// Sends bytes with sendx, with the progress bar and Ctrl-C; prints a summary line unless
// quiet. The exit code.
int sendBytes(const PortOptions &o, const std::string &bytes, const std::string &what);

} // namespace qzcli
