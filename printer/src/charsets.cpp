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
const CodePage kitPages[] = {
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

// The numbering most printers and client libraries share. PC853, PC720 and PC1098 have no
// converter in iconv: they print placeholders (and are recorded as such).
const CodePage commonPages[] = {
    {0, "PC437", "CP437"},           {1, "Katakana", "", true},       {2, "PC850", "CP850"},
    {3, "PC860", "CP860"},           {4, "PC863", "CP863"},           {5, "PC865", "CP865"},
    {11, "PC851", "CP851"},          {12, "PC853", ""},               {13, "PC857", "CP857"},
    {14, "PC737", "CP737"},          {15, "ISO 8859-7", "ISO-8859-7"}, {16, "WPC1252", "CP1252"},
    {17, "PC866", "CP866"},          {18, "PC852", "CP852"},          {19, "PC858", "CP858"},
    {32, "PC720", ""},               {33, "WPC775", "CP775"},         {34, "PC855", "CP855"},
    {35, "PC861", "CP861"},          {36, "PC862", "CP862"},          {37, "PC864", "CP864"},
    {38, "PC869", "CP869"},          {39, "ISO 8859-2", "ISO-8859-2"}, {40, "ISO 8859-15", "ISO-8859-15"},
    {41, "PC1098", ""},              {44, "PC1125", "CP1125"},        {45, "WPC1250", "CP1250"},
    {46, "WPC1251", "CP1251"},       {47, "WPC1253", "CP1253"},       {48, "WPC1254", "CP1254"},
    {49, "WPC1255", "CP1255"},       {50, "WPC1256", "CP1256"},       {51, "WPC1257", "CP1257"},
    {52, "WPC1258", "CP1258"},       {53, "KZ-1048", "RK1048"},
};

// One byte through iconv; U+FFFD when it has no character. A converter that holds a letter back
// to see whether a combining mark follows (WPC1258) is asked for it at once.
char32_t convertByte(iconv_t cd, unsigned char b) {
    char in[1] = {char(b)};
    char32_t out[2] = {0, 0};
    char *ip = in;
    char *op = reinterpret_cast<char *>(out);
    std::size_t il = 1, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == std::size_t(-1))
        return U'\uFFFD';
    if (ol == sizeof out && iconv(cd, nullptr, nullptr, &op, &ol) == std::size_t(-1))
        return U'\uFFFD';
    return ol == sizeof out ? U'\uFFFD' : out[0];
}

CharTable makeCharTable(const CodePage &page);

} // namespace

const CodePage *findCodePage(int n, CodePageNumbering numbering) {
    auto find = [n](const auto &pages) -> const CodePage * {
        for (const auto &p : pages)
            if (p.number == n)
                return &p;
        return nullptr;
    };
    return numbering == CodePageNumbering::Common ? find(commonPages) : find(kitPages);
}

std::vector<CodePage> codePageList(CodePageNumbering numbering) {
    if (numbering == CodePageNumbering::Common)
        return {std::begin(commonPages), std::end(commonPages)};
    return {std::begin(kitPages), std::end(kitPages)};
}

CharTable charTable(const CodePage &page) {
    // Opening a converter costs far more than a page of text: each table is made once. The same
    // page has different numbers in the two numberings: tables are kept by what decodes them.
    static std::mutex lock;
    static std::map<std::string, CharTable> made;
    const std::string key = page.builtIn ? std::string("built-in ") + page.name : page.iconvName;
    const std::lock_guard<std::mutex> hold(lock);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    return made[key] = makeCharTable(page);
}

namespace {

CharTable makeCharTable(const CodePage &page) {
    CharTable t;
    for (int b = 0; b < 128; ++b)
        t.cp[b] = char32_t(b);
    if (page.builtIn) {
        // Block and box-drawing graphics at 0x80..0x9F, half-width Katakana at 0xA1..0xDF
        // (JIS X 0201); the other upper bytes print nothing known.
        static const char32_t graphics[32] = {
            U'▁', U'▂', U'▃', U'▄', U'▅', U'▆', U'▇', U'█', U'▏', U'▎', U'▍', U'▌', U'▋', U'▊', U'▉', U'┼',
            U'┴', U'┬', U'┤', U'├', U'▔', U'─', U'│', U'▕', U'┌', U'┐', U'└', U'┘', U'╭', U'╮', U'╰', U'╯',
        };
        for (int b = 128; b < 256; ++b) {
            t.cp[b] = b < 0xA0                  ? graphics[b - 0x80]
                      : (b >= 0xA1 && b <= 0xDF) ? char32_t(0xFF61 + (b - 0xA1))
                                                 : U'\uFFFD';
            if (t.cp[b] == U'\uFFFD')
                ++t.unmapped;
        }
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
