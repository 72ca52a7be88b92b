/*
 * Builds JSON objects and prints at most one document per run to standard output, and only when
 * JSON output is on. reportDone and reportFailure assemble their object and hand it to
 * reportDocument, which holds the two checks and sets the flag that reported() returns. The mode
 * must therefore be set before the first report.
 */
#include "report.h"

#include <cstdio>

namespace qzcli {
namespace {

bool g_json = false;
bool g_reported = false;

} // namespace

void setJsonOutput(bool on) {
    g_json = on;
}

bool jsonOutput() {
    return g_json;
}

std::string jsonString(const std::string &s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

JsonObject &JsonObject::text(const std::string &key, const std::string &value) {
    return raw(key, jsonString(value));
}

JsonObject &JsonObject::number(const std::string &key, std::int64_t value) {
    return raw(key, std::to_string(value));
}

JsonObject &JsonObject::flag(const std::string &key, bool value) {
    return raw(key, value ? "true" : "false");
}

// The value goes in unchecked, so it must already be valid JSON. A repeated key is not merged:
// both fields are written.
JsonObject &JsonObject::raw(const std::string &key, const std::string &json) {
    m_fields.emplace_back(key, json);
    return *this;
}

std::string JsonObject::str() const {
    std::string out = "{";
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        out += (i ? ", " : "") + jsonString(m_fields[i].first) + ": " + m_fields[i].second;
    return out + "}";
}

void reportDocument(const std::string &json) {
    // With JSON output off the flag stays false, so reported() tells of printed documents, not of
    // outcomes.
    if (!g_json || g_reported)
        return;
    g_reported = true;
    std::fputs(json.c_str(), stdout);
    if (json.empty() || json.back() != '\n')
        std::fputc('\n', stdout);
    std::fflush(stdout);
}

void reportDone(const JsonObject &fields) {
    JsonObject all;
    all.flag("ok", true).number("exit", 0);
    std::string body = fields.str();
    std::string head = all.str();
    // {"ok": true, "exit": 0} + {fields} -> one object
    if (body != "{}")
        head = head.substr(0, head.size() - 1) + ", " + body.substr(1);
    reportDocument(head);
}

void reportFailure(int code, const std::string &text) {
    reportDocument(JsonObject().flag("ok", false).number("exit", code).text("error", text).str());
}

bool reported() {
    return g_reported;
}

} // namespace qzcli
