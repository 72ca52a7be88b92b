// How a command reports its outcome: words on standard error for people, or, under --json,
// exactly one JSON document on standard output, failures included ("ok", "exit", "error").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qzcli {

// --json: every outcome becomes one JSON document on standard output.
void setJsonOutput(bool on);
bool jsonOutput();

// A JSON string literal: quotes, backslashes and every control byte escaped, bytes of 0x7f and
// above as \u00XX (job files and device names need not be UTF-8).
std::string jsonString(const std::string &s);

// A JSON object built field by field, kept in the order given.
class JsonObject {
public:
    JsonObject &text(const std::string &key, const std::string &value);
    JsonObject &number(const std::string &key, std::int64_t value);
    JsonObject &flag(const std::string &key, bool value);
    JsonObject &raw(const std::string &key, const std::string &json); // a value already in JSON
    std::string str() const;

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

// Under --json prints {"ok": true, "exit": 0, fields...} (once per run).
void reportDone(const JsonObject &fields);
// Under --json prints {"ok": false, "exit": code, "error": text} unless a document was already
// printed. fail() (common.h) calls it.
void reportFailure(int code, const std::string &text);
// Prints a document the command built whole (status, ports); nothing more is printed after it.
void reportDocument(const std::string &json);
// Whether a document was printed; main prints {"ok", "exit"} for a command that printed none.
bool reported();

} // namespace qzcli
