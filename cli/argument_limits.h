// Length limits on the command line, checked before anything parses it: no argument or
// environment value can make qz work on more text than a path can hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qzcli {

constexpr std::size_t kMaxArgumentLength = 4095; // a path (PATH_MAX with its end) is the longest
constexpr int kMaxArguments = 1024;              // 255 pictures and every option leave room

// Why the command line cannot be taken (the message), or nothing when every argument and the
// port named by portEnvironment (QZ_PORT, may be null) are within the limits.
std::optional<std::string> commandLineTooLong(int argc, const char *const *argv, const char *portEnvironment);

} // namespace qzcli
