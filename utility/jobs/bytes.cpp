/*
 * Supplies the clock reading and the text conversions the job builders start from. latin1 decodes
 * through codePoints, so malformed UTF-8 is dealt with in the decoder and reaches latin1 as
 * U+FFFD, which is above 0xff and prints as "?". utf8OfLatin1 goes the other way byte by byte and
 * needs no decoder.
 */
#include "jobs/bytes.h"

#include <ctime>

namespace jobs {

DateTime now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // tm counts years from 1900 and months from 0, hence the two offsets; valid keeps its default
    // of true.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::u32string codePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b < 0x80 ? 0 : (b & 0xe0) == 0xc0 ? 1 : (b & 0xf0) == 0xe0 ? 2 : (b & 0xf8) == 0xf0 ? 3 : -1;
        char32_t code = extra == 0 ? b : extra == 1 ? b & 0x1f : extra == 2 ? b & 0x0f : b & 0x07;
        bool valid = extra >= 0 && i + std::size_t(extra) < s.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + std::size_t(k)]);
            valid = (c & 0xc0) == 0x80;
            code = (code << 6) | (c & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no characters.
        static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (valid && extra > 0 &&
            (code < kSmallest[extra] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff))
            valid = false;
        if (!valid) {
            out += U'\uFFFD';
            // Skipping one byte instead of the whole announced length keeps good text after a
            // broken lead byte: E2 41 gives U+FFFD and then "A".
            ++i;
            continue;
        }
        out += code;
        i += std::size_t(extra) + 1;
    }
    return out;
}

Bytes latin1(std::string_view utf8) {
    Bytes out;
    out.reserve(utf8.size());
    for (const char32_t c : codePoints(utf8))
        out += c <= 0xff ? char(c) : '?';
    return out;
}

std::string utf8OfLatin1(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Two bytes suffice for 0x80..0xff: E9 becomes C3 A9.
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

} // namespace jobs
