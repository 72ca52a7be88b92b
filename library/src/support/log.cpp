/*
 * Keeps one shared stream in the library state, with a depth count that pairs each open with a
 * close, even an open that returned false.
 */
#include "support/log.h"

#include "platform/platform.h"
#include "support/state.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace qz::log {
namespace {

FILE *openIfExists(const std::string &path) {
    // The library never creates the log: probe for reading first, then append.
    FILE *probe = std::fopen(path.c_str(), "r");
    if (!probe)
        return nullptr;
    std::fclose(probe);
    return std::fopen(path.c_str(), "a+");
}

} // namespace

bool open() {
    if (state().logDepth++ > 0)
        return state().logStream != nullptr;
    state().logStream = openIfExists(platform().logPath());
    return state().logStream != nullptr;
}

void close() {
    // Without this check a stray close would leave the depth at -1, and a nested open would then
    // replace the outer stream unclosed.
    if (state().logDepth == 0)
        return;
    if (--state().logDepth > 0)
        return;
    if (state().logStream)
        std::fclose(state().logStream);
    // The other functions test this pointer, so it must not outlive the stream.
    state().logStream = nullptr;
}

bool enabled() {
    return state().logStream != nullptr;
}

void printf(const char *fmt, ...) {
    if (!state().logStream)
        return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(state().logStream, fmt, args);
    va_end(args);
}

void flush() {
    if (state().logStream)
        std::fflush(state().logStream);
}

} // namespace qz::log
