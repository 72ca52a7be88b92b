/*
 * Tests the argument count first, then each argument's length and the port value, and returns the
 * message for the first limit broken.
 */
#include "argument_limits.h"

#include <cstring>

namespace qzcli {

std::optional<std::string> commandLineTooLong(int argc, const char *const *argv, const char *portEnvironment) {
    if (argc > kMaxArguments)
        return std::to_string(argc - 1) + " arguments; at most " + std::to_string(kMaxArguments - 1) +
               " are accepted";
    const std::string most = std::to_string(kMaxArgumentLength);
    for (int i = 1; i < argc; ++i) {
        // The scan stops one past the limit, so 4096 means too long, and the 20 characters quoted
        // below are sure to exist.
        const std::size_t n = ::strnlen(argv[i], kMaxArgumentLength + 1);
        if (n > kMaxArgumentLength)
            return "argument " + std::to_string(i) + " (\"" + std::string(argv[i], 20) + "...\") is longer than " +
                   most + " characters";
    }
    if (portEnvironment && ::strnlen(portEnvironment, kMaxArgumentLength + 1) > kMaxArgumentLength)
        return "QZ_PORT is longer than " + most + " characters";
    return std::nullopt;
}

} // namespace qzcli
