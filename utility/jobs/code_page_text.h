#pragma once
// Text typed into the window, encoded for the printer's selected code page. Each entry of the
// code page list names its character set after the dash ("17 - 866 Cyrillic" is code page
// 866; the number before the dash is only the printer's table number); glibc's iconv converts.
#include "jobs/bytes.h"

namespace jobs::CodePages {

// The iconv name of the character set an entry names ("CP866"); empty when the entry names
// none by number (Katakana, the Thai tables, "437G Greek", "Else").
std::string charsetOf(std::string_view entry);

// Whether iconv can convert text for the entry.
bool hasConverter(std::string_view entry);

// ASCII characters as they are; every other character (of the UTF-8 text) as the entry's
// character set has it, "?" where the set lacks it or where there is no converter for the entry.
Bytes encodeText(std::string_view utf8, std::string_view entry);

} // namespace jobs::CodePages
