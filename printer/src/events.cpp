#include "events.h"

#include <cstdio>

namespace vp {

namespace {

void appendString(std::string &out, std::string_view s) {
    out += '"';
    for (unsigned char c : s) {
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
            if (c < 0x20 || c >= 0x7f) {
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
