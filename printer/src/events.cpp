/*
 * Formats an event as one JSON object, and raw bytes as hex text. eventJson writes the type first
 * and then the fields in the order given, with appendString quoting names and text and ValueWriter
 * choosing the form of each value. The pieces are appended to a single output string, and no line
 * break is added at the end.
 */
#include "events.h"

#include <cstdio>

namespace vp {

namespace {

// The length of the UTF-8 sequence at s[i], or 0 when it is not a valid one.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (!n || i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    // n is at least 2 here and the whole sequence fits, so s[i + 1] exists.
    const unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
        return 0; // overlong, surrogate or beyond U+10FFFF
    return n;
}

// Text as a JSON string: UTF-8 as it is (the decoded text of a page), any other byte as the
// character of that number.
void appendString(std::string &out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (const std::size_t n = c >= 0x80 ? utf8Length(s, i) : 0) {
                out.append(s.substr(i, n));
                i += n - 1;
            } else if (c < 0x20 || c >= 0x7f) {
                // The six characters of the escape and the terminator fit in 8 bytes.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// std::visit needs a call operator for each type a field value can hold, so a new value type needs
// one here. The reference makes them all append to the caller's string.
struct ValueWriter {
    std::string &out;
    void operator()(long long v) const { out += std::to_string(v); }
    void operator()(const std::string &s) const { appendString(out, s); }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(const std::vector<long long> &list) const {
        out += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i)
                out += ',';
            out += std::to_string(list[i]);
        }
        out += ']';
    }
};

} // namespace

std::string eventJson(std::string_view type, const std::vector<Field> &fields) {
    std::string out = "{\"type\":";
    appendString(out, type);
    // Names are not checked for repeats, so a duplicate appears twice in the object.
    for (const auto &[name, value] : fields) {
        out += ',';
        appendString(out, name);
        out += ':';
        std::visit(ValueWriter{out}, value);
    }
    out += '}';
    return out;
}

std::string hexBytes(const std::uint8_t *data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Room for two digits and a space per byte: 0x1b 0x40 gives "1b 40", and no bytes give an
    // empty string.
    out.reserve(size * 3);
    for (std::size_t i = 0; i < size; ++i) {
        if (i)
            out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

} // namespace vp
