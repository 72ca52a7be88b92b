// Small text helpers for port names and model keys (ASCII case folding only).
#pragma once

#include <cctype>
#include <cstddef>

namespace qz {

inline bool startsWithIgnoringCase(const char *s, const char *lowerPrefix) {
    for (; *lowerPrefix; ++s, ++lowerPrefix)
        if (!*s || std::tolower(static_cast<unsigned char>(*s)) != *lowerPrefix)
            return false;
    return true;
}

inline bool equalsIgnoringCase(const char *s, const char *lower) {
    for (; *lower; ++s, ++lower)
        if (!*s || std::tolower(static_cast<unsigned char>(*s)) != *lower)
            return false;
    return *s == '\0';
}

// Length of text up to its first zero byte, looking at no more than limit bytes.
inline std::size_t boundedLength(const char *text, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && text[n])
        ++n;
    return n;
}

} // namespace qz
