#pragma once
// What a byte prints as: the code page chosen with ESC t (read through the numbering of the
// printer's model, decoded with iconv) and the international character set chosen with ESC R.
#include <array>
#include <string>
#include <vector>

namespace vp {

struct CodePage {
    int number = 0;        // ESC t n
    std::string name;      // "437 Standard" (the kit's list), "WPC1252" (the common numbering)
    std::string iconvName; // empty where iconv has no converter
    bool builtIn = false;  // decoded by a table of this program (Katakana)
};

// How ESC t numbers its code pages: the kit's own printers' list, or the numbering most
// ESC/POS printers and client libraries share (16 = WPC1252, 46 = WPC1251, 36 = PC862, ...).
enum class CodePageNumbering { Kit, Common };

// The code page of ESC t n, or nullptr when the numbering has no such number.
const CodePage *findCodePage(int n, CodePageNumbering numbering = CodePageNumbering::Kit);
// Every code page of a numbering, in the order of their numbers.
std::vector<CodePage> codePageList(CodePageNumbering numbering);

// The 256 code points of one code page; bytes iconv cannot convert map to U+FFFD. The Katakana
// page has the half-width Katakana at 0xA1..0xDF and block and box-drawing graphics at
// 0x80..0x9F (rules and table borders).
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
