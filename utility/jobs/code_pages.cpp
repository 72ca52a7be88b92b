/*
 * Holds the fixed selection lists and reads the command parameter back out of a chosen text. The
 * number comes from the text and not from its position, because the numbering has gaps. The lists
 * are built on first use and handed out by reference, so they stay valid until the program ends.
 */
#include "jobs/code_pages.h"

#include "jobs/leading_number.h"

#include <cmath>

namespace jobs::CodePages {
namespace {

// The first nine entries are shared by both lists.
List withCommonHead(std::initializer_list<const char *> tail) {
    // Short numbers are padded to three characters, which keeps the dash outside the prefix that
    // codePageNumber reads.
    List list{"0  - 437 Standard",   "1  - Katakana Japanese",   "2  - 850 Multilingual (LatinI)",
              "3  - 860 Portuguese", "4  - 863 Canadian-French", "5  - 865 Nordic",
              "17 - 866 Cyrillic",   "18 - 852 Latin 2",         "19 - 858 Multilingual (Latin+Euro)"};
    list.insert(list.end(), tail.begin(), tail.end());
    return list;
}

// The first `width` characters of a list text (UTF-8; the prefixes are ASCII).
int prefixNumber(std::string_view text, int width) {
    // The cut comes before the parse: "17 - 866 Cyrillic" at width 3 leaves "17 " and gives 17,
    // "10- Denmark II" at width 2 leaves "10". A prefix without a number gives 0.
    return int(std::nearbyint(leadingNumber(text.substr(0, std::size_t(width)))));
}

} // namespace

const List &interCharSets() {
    // JapanInterCharsIndex is a position in this list, so entries inserted before "8 - Japan"
    // would break it. From the missing 14 on, position and parameter differ: index 14 carries 15.
    static const List list{
        "0 - U.S.A.",     "1 - France",   "2 - Germany",       "3 - U.K.",  "4 - Denmark I",
        "5 - Sweden",     "6 - Italy",    "7 - Spain I",       "8 - Japan", "9 - Norway",
        "10- Denmark II", "11- Spain II", "12- Latin America", "13- Korea", "15- Ex-Yugoslavia",
    };
    return list;
}

const List &fullList() {
    static const List list = withCommonHead({"21 - 862 Hebrew",
                                             "22 - 864 Arabic",
                                             "24 - 1253 Windows Greek",
                                             "25 - 1254 Windows Turkish",
                                             "26 - 1257 Windows Baltic",
                                             "27 - 1256 Windows Arabic (Farsi)",
                                             "28 - 1251 Windows Cyrillic",
                                             "29 - 737 Greek",
                                             "31 - Thai character code page 14",
                                             "33 - 1255 Hebrew New code",
                                             "34 - Thai character code page 11",
                                             "36 - 855 Cyrillic",
                                             "37 - 857 Turkish"});
    return list;
}

const List &shortList() {
    static const List list = withCommonHead({"253- 437G Greek", "255- Else"});
    return list;
}

bool usesShortList(std::string_view model) {
    // The match is exact, case included; other texts, an empty one too, get the full list.
    return model == "QZ2460" || model == "QZ1310";
}

const List &listForModel(std::string_view model) {
    return usesShortList(model) ? shortList() : fullList();
}

int codePageNumber(std::string_view text) {
    return prefixNumber(text, CodePagePrefixWidth);
}
int interCharsNumber(std::string_view text) {
    return prefixNumber(text, InterCharsPrefixWidth);
}

} // namespace jobs::CodePages
