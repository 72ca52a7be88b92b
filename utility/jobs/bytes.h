#pragma once
// The plain types of the job builders: a job is bytes in a std::string (every byte 0..255, NUL
// included), text handed in is UTF-8, and the clock reading is a plain date and time.
#include <string>
#include <string_view>

namespace jobs {

using Bytes = std::string;

// A local date and time as the window's clock shows it.
struct DateTime {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    bool valid = true; // false: no clock reading, the date and time print as nothing
};

// The local time now.
DateTime now();

// UTF-8 text one character to one byte (Latin-1); characters beyond Latin-1, and bytes that are
// no UTF-8, become "?".
Bytes latin1(std::string_view utf8);

// Latin-1 bytes as UTF-8 text.
std::string utf8OfLatin1(std::string_view latin1);

// The code points of UTF-8 text; a byte that starts no valid sequence gives U+FFFD.
std::u32string codePoints(std::string_view utf8);

} // namespace jobs
