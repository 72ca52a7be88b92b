#include "log.h"

#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace qz::log {
namespace {

FILE *g_stream = nullptr;
int g_depth = 0; // open() calls not yet balanced by close()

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
    if (g_depth++ > 0)
        return g_stream != nullptr;
    g_stream = openIfExists(platform().logPath());
    return g_stream != nullptr;
}

void close() {
    if (g_depth == 0)
        return;
    if (--g_depth > 0)
        return;
    if (g_stream)
        std::fclose(g_stream);
    g_stream = nullptr;
}

bool enabled() {
    return g_stream != nullptr;
}

void printf(const char *fmt, ...) {
    if (!g_stream)
        return;
    va_list args;
    va_start(args, fmt);
    std::vfprintf(g_stream, fmt, args);
    va_end(args);
}

void flush() {
    if (g_stream)
        std::fflush(g_stream);
}

} // namespace qz::log
