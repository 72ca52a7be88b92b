#include "charsets.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>
#include <string_view>

namespace vp {

namespace {

// The code pages of the kit's two lists (number, the text after the dash, iconv's name).
const CodePage codePages[] = {
    {0, "437 Standard", "CP437"},
    {1, "Katakana Japanese", "", true},
    {2, "850 Multilingual (LatinI)", "CP850"},
    {3, "860 Portuguese", "CP860"},
    {4, "863 Canadian-French", "CP863"},
    {5, "865 Nordic", "CP865"},
    {17, "866 Cyrillic", "CP866"},
    {18, "852 Latin 2", "CP852"},
    {19, "858 Multilingual (Latin+Euro)", "CP858"},
    {21, "862 Hebrew", "CP862"},
    {22, "864 Arabic", "CP864"},
    {24, "1253 Windows Greek", "CP1253"},
    {25, "1254 Windows Turkish", "CP1254"},
    {26, "1257 Windows Baltic", "CP1257"},
    {27, "1256 Windows Arabic (Farsi)", "CP1256"},
    {28, "1251 Windows Cyrillic", "CP1251"},
    {29, "737 Greek", "CP737"},
    {31, "Thai character code page 14", ""},
    {33, "1255 Hebrew New code", "CP1255"},
    {34, "Thai character code page 11", ""},
    {36, "855 Cyrillic", "CP855"},
    {37, "857 Turkish", "CP857"},
    {253, "437G Greek", ""},
    {255, "Else", ""},
};

// One byte through iconv; U+FFFD when it has no character.
char32_t convertByte(iconv_t cd, unsigned char b) {
    char in[1] = {char(b)};
    char32_t out[2] = {0, 0};
    char *ip = in;
    char *op = reinterpret_cast<char *>(out);
    std::size_t il = 1, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == std::size_t(-1) || ol == sizeof out)
        return U'\uFFFD';
    return out[0];
}

CharTable makeCharTable(const CodePage &page);

} // namespace

const CodePage *findCodePage(int n) {
    for (const auto &p : codePages)
        if (p.number == n)
            return &p;
    return nullptr;
}

CharTable charTable(const CodePage &page) {
    // Opening a converter costs far more than a page of text: each table is made once.
    static std::mutex lock;
    static std::map<int, CharTable> made;
    const std::lock_guard<std::mutex> hold(lock);
    if (auto it = made.find(page.number); it != made.end())
        return it->second;
    return made[page.number] = makeCharTable(page);
}

namespace {

CharTable makeCharTable(const CodePage &page) {
    CharTable t;
    for (int b = 0; b < 128; ++b)
        t.cp[b] = char32_t(b);
    if (page.builtIn) {
        // Half-width Katakana at 0xA1..0xDF (JIS X 0201); the other upper bytes print nothing known.
        for (int b = 128; b < 256; ++b)
            t.cp[b] = (b >= 0xA1 && b <= 0xDF) ? char32_t(0xFF61 + (b - 0xA1)) : U'\uFFFD';
        t.unmapped = 128 - (0xDF - 0xA1 + 1);
        return t;
    }
    iconv_t cd = page.iconvName.empty() ? iconv_t(-1) : iconv_open("UTF-32LE", page.iconvName.c_str());
    if (cd == iconv_t(-1)) {
        for (int b = 128; b < 256; ++b)
            t.cp[b] = U'\uFFFD';
        t.unmapped = 128;
        t.placeholder = true;
        return t;
    }
    for (int b = 128; b < 256; ++b) {
        t.cp[b] = convertByte(cd, static_cast<unsigned char>(b));
        if (t.cp[b] == U'\uFFFD')
            ++t.unmapped;
    }
    iconv_close(cd);
    return t;
}

} // namespace

bool validInternationalSet(int n) {
    return n >= 0 && n <= 15;
}

char32_t internationalCharacter(int set, unsigned char b) {
    static constexpr std::string_view positions = "#$@[\\]^`{|}~";
    // One row per set, the replacements of the twelve positions in order.
    static const char32_t table[16][12] = {
        {'#', '$', '@', '[', '\\', ']', '^', '`', '{', '|', '}', '~'},           // U.S.A.
        {'#', '$', U'à', U'°', U'ç', U'§', '^', '`', U'é', U'ù', U'è', U'¨'},    // France
        {'#', '$', U'§', U'Ä', U'Ö', U'Ü', '^', '`', U'ä', U'ö', U'ü', U'ß'},    // Germany
        {U'£', '$', '@', '[', '\\', ']', '^', '`', '{', '|', '}', '~'},          // U.K.
        {'#', '$', '@', U'Æ', U'Ø', U'Å', '^', '`', U'æ', U'ø', U'å', '~'},      // Denmark I
        {'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'é', U'ä', U'ö', U'å', U'ü'}, // Sweden
        {'#', '$', '@', U'°', '\\', U'é', '^', U'ù', U'à', U'ò', U'è', U'ì'},    // Italy
        {U'₧', '$', '@', U'¡', U'Ñ', U'¿', '^', '`', U'¨', U'ñ', '}', '~'},      // Spain I
        {'#', '$', '@', '[', U'¥', ']', '^', '`', '{', '|', '}', '~'},           // Japan
        {'#', U'¤', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}, // Norway
        {'#', '$', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'},  // Denmark II
        {'#', '$', U'á', U'¡', U'Ñ', U'¿', U'é', '`', U'í', U'ñ', U'ó', U'ú'},   // Spain II
        {'#', '$', U'á', U'¡', U'Ñ', U'¿', U'é', U'ü', U'í', U'ñ', U'ó', U'ú'},  // Latin America
        {'#', '$', '@', '[', U'₩', ']', '^', '`', '{', '|', '}', '~'},           // Korea
        {'#', '$', U'Ž', U'Š', U'Đ', U'Ć', U'Č', U'ž', U'š', U'đ', U'ć', U'č'},  // Slovenia / Croatia
        {'#', '$', U'Ž', U'Š', U'Đ', U'Ć', U'Č', U'ž', U'š', U'đ', U'ć', U'č'},  // Ex-Yugoslavia (kit's 15)
    };
    const auto pos = positions.find(char(b));
    if (pos == std::string_view::npos || !validInternationalSet(set))
        return 0;
    return table[set][pos];
}

} // namespace vp
