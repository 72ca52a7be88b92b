// A fleet's inventory: one printer a line, `NAME PORT [key=value ...]` with `#` comments, or CSV
// with a header that names at least the `name` and `port` columns. Reading it is all or
// nothing: the first bad line is named with its number and no printer is returned.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qzcli {

struct InventoryPrinter {
    std::string name;                        // unique in the inventory
    std::string port;                        // as --port takes it
    std::vector<std::string> tags;           // from tags=a,b (CSV: a tags column, ; or , between)
    std::map<std::string, std::string> keys; // every other key=value (CSV: every other column)
    int line = 0;                            // where it was read
};

// The most printers an inventory may hold, and the longest line read.
constexpr std::size_t kMaxInventoryPrinters = 100000;
constexpr std::size_t kMaxInventoryLine = 4096;

// Reads the text of an inventory. Nothing, and error set to "line N: why", on the first bad
// line: a name with characters other than letters, digits and . _ - (or longer than 64), a
// missing or malformed port, a malformed key=value, a name given twice, a CSV row with more
// fields than its header, or no printer at all.
std::optional<std::vector<InventoryPrinter>> parseInventory(const std::string &text, std::string &error);

// Reads the file at path (at most 16 MiB); error names the file.
std::optional<std::vector<InventoryPrinter>> readInventory(const std::string &path, std::string &error);

// The printers named in `only` (all when empty) that carry one of `tags` (any when empty), in
// inventory order. Nothing, and error set, when a name in `only` is not in the inventory or
// nothing is left.
std::optional<std::vector<InventoryPrinter>> selectPrinters(const std::vector<InventoryPrinter> &all,
                                                            const std::vector<std::string> &only,
                                                            const std::vector<std::string> &tags,
                                                            std::string &error);

// Whether text can be a --port (checked without looking up any host name): HOST:PORT and
// tcp://HOST[:PORT] with a port 1..65535, a dotted address, COMn, LPTn, usb or a device path.
bool plausiblePort(const std::string &text, std::string &why);

} // namespace qzcli
