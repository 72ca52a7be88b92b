/*
 * Encodes text for a code page list entry: charsetOf turns the entry into an iconv name, a
 * Converter opens it, and encodeText sends the non-ASCII characters through it one at a time.
 * ASCII bypasses iconv, so plain text comes out unchanged even when the entry has no converter.
 * The descriptor lives for one call.
 */
#include "jobs/code_page_text.h"

#include <cerrno>
#include <iconv.h>

namespace jobs::CodePages {
namespace {

// One iconv conversion from UTF-8, closed at the end of the scope.
class Converter {
public:
    // With no name the descriptor gets the same failure value iconv_open returns, so valid()
    // covers both cases.
    explicit Converter(const std::string &charset)
        : m_cd(charset.empty() ? iconv_t(-1) : iconv_open(charset.c_str(), "UTF-8")) {}
    ~Converter() {
        if (valid())
            iconv_close(m_cd);
    }
    // A copy would close the same descriptor a second time.
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool valid() const { return m_cd != iconv_t(-1); }

    // One character; nothing when the character set lacks it.
    Bytes convert(char32_t code) {
        char in[4];
        size_t inLeft = 0;
        // The code must be 0x80 or more, since there is no one-byte form here; encodeText handles
        // ASCII before calling.
        if (code < 0x800) {
            in[0] = char(0xc0 | (code >> 6));
            in[1] = char(0x80 | (code & 0x3f));
            inLeft = 2;
        } else if (code < 0x10000) {
            in[0] = char(0xe0 | (code >> 12));
            in[1] = char(0x80 | ((code >> 6) & 0x3f));
            in[2] = char(0x80 | (code & 0x3f));
            inLeft = 3;
        } else {
            in[0] = char(0xf0 | (code >> 18));
            in[1] = char(0x80 | ((code >> 12) & 0x3f));
            in[2] = char(0x80 | ((code >> 6) & 0x3f));
            in[3] = char(0x80 | (code & 0x3f));
            inLeft = 4;
        }
        char out[16];
        char *inPtr = in;
        char *outPtr = out;
        size_t outLeft = sizeof out;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // a fresh shift state per character
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0)
            return {};
        // iconv has moved outPtr past the bytes it wrote, so the distance from out is the length.
        return Bytes(out, std::size_t(outPtr - out));
    }

private:
    iconv_t m_cd;
};

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string charsetOf(std::string_view entry) {
    // The first dash counts, because names may hold another: "4  - 863 Canadian-French" leaves
    // "863 Canadian-French", is cut at the blank to "863" and gives "CP863".
    const std::size_t dash = entry.find('-');
    if (dash == std::string_view::npos)
        return {};
    std::string_view name = trimmed(entry.substr(dash + 1));
    name = name.substr(0, name.find(' '));
    if (name.empty())
        return {};
    // One character that is no digit rejects the name, so "437G" gives no character set instead of
    // CP437.
    for (const char c : name)
        if (c < '0' || c > '9')
            return {};
    return "CP" + std::string(name);
}

bool hasConverter(std::string_view entry) {
    return Converter(charsetOf(entry)).valid();
}

Bytes encodeText(std::string_view utf8, std::string_view entry) {
    Converter converter(charsetOf(entry));
    Bytes out;
    out.reserve(utf8.size());
    for (const char32_t code : codePoints(utf8)) {
        if (code < 0x80) {
            out += char(code);
            continue;
        }
        const Bytes converted = converter.valid() ? converter.convert(code) : Bytes();
        out += converted.empty() ? Bytes("?") : converted;
    }
    return out;
}

} // namespace jobs::CodePages
