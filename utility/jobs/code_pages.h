#pragma once
// The code page (ESC t n) and international character set (ESC R n) lists of the
// "Print Test" page. Each entry carries its command parameter as the number at the start
// of a fixed-width prefix: three characters for code pages, two for character sets.
#include <string>
#include <string_view>
#include <vector>

namespace jobs::CodePages {

inline constexpr int CodePagePrefixWidth = 3;
inline constexpr int InterCharsPrefixWidth = 2;
inline constexpr int Katakana = 1;             // code page 1, the Japanese Katakana table
inline constexpr int JapanInterCharsIndex = 8; // "8 - Japan"

using List = std::vector<std::string>;

const List &interCharSets(); // the 15 international character sets (no 14)
const List &fullList();      // 22 code pages, every model but the short-list ones
const List &shortList();     // 11 code pages of the two-inch models
bool usesShortList(std::string_view model);
const List &listForModel(std::string_view model);

// The parameter a list text carries: the number its prefix starts with, read the way the
// output dispatcher reads it, so the Katakana coupling follows the code page that is sent.
int codePageNumber(std::string_view text);
int interCharsNumber(std::string_view text);

} // namespace jobs::CodePages
