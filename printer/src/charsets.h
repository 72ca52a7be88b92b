#pragma once
// What a byte prints as: the code page chosen with ESC t (read through the kit's code page
// list and decoded with iconv) and the international character set chosen with ESC R.
#include <array>
#include <string>

namespace vp {

struct CodePage {
    int number = 0;        // ESC t n
    std::string name;      // the text after the dash in the kit's list ("437 Standard")
    std::string iconvName; // empty where iconv has no converter
    bool builtIn = false;  // decoded by a table of this program (Katakana)
};

// The code page of ESC t n, or nullptr when the kit's lists have no such number.
const CodePage *findCodePage(int n);

// The 256 code points of one code page; bytes iconv cannot convert map to U+FFFD.
struct CharTable {
    std::array<char32_t, 256> cp{};
    int unmapped = 0;         // bytes 0x80..0xFF without a character
    bool placeholder = false; // no converter at all: bytes 0x80..0xFF print as boxes
};
CharTable charTable(const CodePage &page);

// ESC R n: the character that replaces byte `b` (one of # $ @ [ \ ] ^ ` { | } ~), or 0 when
// the set leaves it alone. Sets 0..15; other numbers are not sets.
bool validInternationalSet(int n);
char32_t internationalCharacter(int set, unsigned char b);

} // namespace vp
