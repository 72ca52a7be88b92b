/*
 * Turns inventory text into a checked list of printers and picks some of them by name or tag.
 * Reading a path first checks the kind and size of what is there, then hands the whole text to the
 * parser, which goes line by line and settles on CSV or plain words at the first line with
 * content. Both forms fill the same record and pass through one final check of name, port and
 * duplicates. The first error ends the work: callers get nothing plus a message, never a partial
 * list.
 */
#include "inventory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace qzcli {
namespace {

constexpr std::size_t kMaxNameLength = 64;
constexpr std::size_t kMaxInventoryFile = 16u << 20;

// The lambdas here take unsigned char because isalnum is undefined for negative values, which a
// plain char holding a UTF-8 byte can have.
bool validName(const std::string &name) {
    return !name.empty() && name.size() <= kMaxNameLength &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '_' || c == '-';
           });
}

bool validKey(const std::string &key) {
    return !key.empty() && key.size() <= kMaxNameLength && std::isalpha(static_cast<unsigned char>(key[0])) &&
           std::all_of(key.begin(), key.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

// A colon is not accepted, so an IPv6 address such as fe80::1 fails: split at its last colon, it
// leaves "fe80:" as the host.
bool validHost(const std::string &host) {
    return !host.empty() && std::isalnum(static_cast<unsigned char>(host[0])) &&
           std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

bool validTcpPort(const std::string &p) {
    // The order matters: stoi throws on text without digits and on overflow, so it runs only after
    // the digit check and the limit of five characters. 99999 is the largest value it can meet;
    // 65536 converts but fails the range.
    return !p.empty() && p.size() <= 5 && p.find_first_not_of("0123456789") == std::string::npos &&
           std::stoi(p) >= 1 && std::stoi(p) <= 65535;
}

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string &s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::vector<std::string> splitTags(const std::string &text) {
    std::vector<std::string> tags;
    std::string tag;
    // The added comma ends the last tag, so no extra step is needed after the loop. "a; b,,c"
    // gives a, b and c; empty pieces are dropped.
    for (char c : text + ",") {
        if (c == ',' || c == ';') {
            if (!trim(tag).empty())
                tags.push_back(trim(tag));
            tag.clear();
        } else {
            tag += c;
        }
    }
    return tags;
}

// One CSV row (RFC 4180 quoting: "a ""quoted"" field"); false when a quote is left open.
bool csvFields(const std::string &line, std::vector<std::string> &fields) {
    // Starting with one empty field keeps fields.back() valid, and an empty line yields one field
    // rather than none.
    fields.assign(1, "");
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A doubled quote must be tested before a closing one. In "a ""b""" the two pairs each
            // add a quote and the last one closes, giving a "b".
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += '"', ++i;
            else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    // Trimming comes after the quotes are gone, so spaces at the edges of a quoted field are
    // removed too.
    for (std::string &f : fields)
        f = trim(f);
    return !quoted;
}

// Checks a printer's name, port and tags and adds it; false with error set.
bool addPrinter(InventoryPrinter p, std::vector<InventoryPrinter> &out, std::set<std::string> &names,
                std::string &error) {
    const std::string at = "line " + std::to_string(p.line) + ": ";
    std::string why;
    // Relies on error being empty on entry, since a message left from before would refuse a good
    // printer; parseInventory clears it once and stops at the first failure. The name enters the
    // set only after name and port have passed.
    if (!validName(p.name))
        error = at + "\"" + p.name + "\" is not a printer name (letters, digits, . _ -, up to 64)";
    else if (p.port.empty())
        error = at + "no port after the name " + p.name;
    else if (!plausiblePort(p.port, why))
        error = at + "\"" + p.port + "\" is not a port: " + why;
    else if (!names.insert(p.name).second)
        error = at + "the name " + p.name + " is given twice";
    else if (out.size() >= kMaxInventoryPrinters)
        error = at + "more than " + std::to_string(kMaxInventoryPrinters) + " printers";
    if (!error.empty())
        return false;
    out.push_back(std::move(p));
    return true;
}

// Needs both column names, in any order and case. A plain line may also hold a comma, as in "p1
// usb tags=a,b", but its pieces are "p1 usb tags=a" and "b", so it is not taken for a header.
bool isCsvHeader(const std::string &line) {
    std::vector<std::string> fields;
    if (line.find(',') == std::string::npos || !csvFields(line, fields))
        return false;
    bool name = false, port = false;
    for (const std::string &f : fields)
        name = name || lower(f) == "name", port = port || lower(f) == "port";
    return name && port;
}

} // namespace

bool plausiblePort(const std::string &text, std::string &why) {
    if (text.empty()) {
        why = "empty";
        return false;
    }
    // Taken as unsigned, bytes above 0x7f do not count as control characters.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; })) {
        why = "it holds a space or a control character";
        return false;
    }
    if (text[0] == '-') {
        why = "it begins with -";
        return false;
    }
    // Paths are accepted by their beginning alone; whether the device exists is not checked, and a
    // colon later in the path is not read as a TCP port.
    if (text[0] == '/' || text.rfind("./", 0) == 0 || text.rfind("../", 0) == 0)
        return true;
    std::string hostPort = text;
    const bool url = text.rfind("tcp://", 0) == 0;
    if (url)
        hostPort = text.substr(6);
    const auto colon = hostPort.rfind(':');
    if (colon == std::string::npos) {
        if (url && !validHost(hostPort)) {
            why = "no host after tcp://";
            return false;
        }
        return true; // COMn, LPTn, usb, a dotted address, a device name under /dev
    }
    if (!validHost(hostPort.substr(0, colon))) {
        why = "\"" + hostPort.substr(0, colon) + "\" is not a host name or address";
        return false;
    }
    if (!validTcpPort(hostPort.substr(colon + 1))) {
        why = "the TCP port is not a number from 1 to 65535";
        return false;
    }
    return true;
}

std::optional<std::vector<InventoryPrinter>> parseInventory(const std::string &text, std::string &error) {
    std::vector<InventoryPrinter> out;
    std::set<std::string> names;
    std::vector<std::string> header; // CSV columns, lower case; empty for the plain form
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    bool first = true;
    error.clear();
    while (std::getline(in, raw)) {
        ++lineNumber;
        const std::string at = "line " + std::to_string(lineNumber) + ": ";
        if (raw.size() > kMaxInventoryLine) {
            error = at + "longer than " + std::to_string(kMaxInventoryLine) + " characters";
            return std::nullopt;
        }
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        // Blank lines and comments leave first set, so a header may follow them, but after one
        // printer line a header is no longer recognised.
        if (first && isCsvHeader(line)) {
            // The result needs no check because isCsvHeader has just parsed the same line. A
            // header has at least two fields, so a non-empty header marks the CSV form from here
            // on.
            csvFields(line, header);
            for (std::string &h : header)
                h = lower(h);
            first = false;
            continue;
        }
        first = false;
        InventoryPrinter p;
        p.line = lineNumber;
        if (!header.empty()) {
            std::vector<std::string> fields;
            if (!csvFields(line, fields)) {
                error = at + "a quote is left open";
                return std::nullopt;
            }
            // Extra fields would index past the header. A shorter row is allowed: its missing
            // columns stay unset, and a missing name or port is caught by addPrinter.
            if (fields.size() > header.size()) {
                error = at + std::to_string(fields.size()) + " fields, the header names " +
                        std::to_string(header.size());
                return std::nullopt;
            }
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (header[i] == "name")
                    p.name = fields[i];
                else if (header[i] == "port")
                    p.port = fields[i];
                else if (header[i] == "tags")
                    p.tags = splitTags(fields[i]);
                else if (!fields[i].empty())
                    p.keys[header[i]] = fields[i];
            }
        } else {
            // A # starts a comment only after a space or tab, so a value like key=a#b stays whole.
            if (const auto hash = line.find(" #"); hash != std::string::npos)
                line = trim(line.substr(0, hash));
            if (const auto tab = line.find("\t#"); tab != std::string::npos)
                line = trim(line.substr(0, tab));
            std::istringstream words(line);
            // With only one word on the line, port stays empty and addPrinter reports it.
            words >> p.name >> p.port;
            for (std::string kv; words >> kv;) {
                const auto eq = kv.find('=');
                // The first = splits, so a=b=c gives key a with value b=c, while "a=" is refused
                // for its empty value.
                if (eq == std::string::npos || !validKey(kv.substr(0, eq)) || eq + 1 == kv.size()) {
                    error = at + "\"" + kv + "\" is not key=value";
                    return std::nullopt;
                }
                if (kv.substr(0, eq) == "tags")
                    p.tags = splitTags(kv.substr(eq + 1));
                else
                    p.keys[kv.substr(0, eq)] = kv.substr(eq + 1);
            }
        }
        if (!addPrinter(std::move(p), out, names, error))
            return std::nullopt;
    }
    // Reached for empty text, comments alone, or a header without rows.
    if (out.empty()) {
        error = "no printer in it";
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<InventoryPrinter>> readInventory(const std::string &path, std::string &error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Checked before opening, because opening a pipe could block and the whole content is loaded
    // into memory.
    if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxInventoryFile)) {
        error = path + (S_ISREG(st.st_mode) ? ": larger than 16 MiB" : ": not a regular file");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    // Tests in, not all: inserting an empty buffer sets the fail bit on the output stream, so an
    // empty file passes here and gets the parser's own message.
    if (!in) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    auto printers = parseInventory(all.str(), error);
    if (!printers)
        error = path + ": " + error;
    return printers;
}

std::optional<std::vector<InventoryPrinter>> selectPrinters(const std::vector<InventoryPrinter> &all,
                                                            const std::vector<std::string> &only,
                                                            const std::vector<std::string> &tags,
                                                            std::string &error) {
    // Each unknown name is an error, even if other names match. An unknown tag is not reported by
    // itself; it just matches no printer.
    for (const std::string &name : only)
        if (std::none_of(all.begin(), all.end(), [&](const InventoryPrinter &p) { return p.name == name; })) {
            error = "--only: no printer named " + name + " in the inventory";
            return std::nullopt;
        }
    std::vector<InventoryPrinter> chosen;
    for (const InventoryPrinter &p : all) {
        // An empty list sets no limit. Any one of the tags is enough, but name and tag must both
        // fit: with names a, b and tag x, only those of the two that carry x remain. Looping over
        // the inventory keeps its order and adds a name given twice only once.
        const bool named = only.empty() || std::find(only.begin(), only.end(), p.name) != only.end();
        const bool tagged = tags.empty() || std::any_of(tags.begin(), tags.end(), [&](const std::string &t) {
                                return std::find(p.tags.begin(), p.tags.end(), t) != p.tags.end();
                            });
        if (named && tagged)
            chosen.push_back(p);
    }
    if (chosen.empty()) {
        error = "no printer of the inventory is chosen by --only and --tag";
        return std::nullopt;
    }
    return chosen;
}

} // namespace qzcli
