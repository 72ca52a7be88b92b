// What --port and --baud mean: the library's port name and its baud argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qzcli {

struct PortTarget {
    std::string name;      // the port name handed to the library
    std::int32_t baud = 0; // baud rate, or the TCP port for an address
    bool tcp = false;
    std::string shown; // how messages name the port (what the user typed)
};

constexpr std::int32_t kDefaultBaud = 115200;
constexpr std::int32_t kDefaultTcpPort = 9100;
// The longest --port text (a path at most PATH_MAX long) and the longest host name (DNS).
constexpr std::size_t kMaxPortText = 4095;
constexpr std::size_t kMaxHostName = 253;

// Reads --port and --baud:
//   tcp://HOST[:PORT], HOST:PORT, or a dotted IPv4 address (TCP port --baud if given, else 9100);
//   host names are looked up (IPv4) so the library gets a dotted address;
//   "usb" in any case: the USB printer probe;
//   ./NAME, ../NAME or a NAME that exists in the current folder: that file, made absolute;
//   anything else (COMn, LPTn, an absolute device path, ttyUSB0): as the library reads it.
// Returns nothing and sets error when the text cannot be a port.
std::optional<PortTarget> resolvePort(const std::string &portText, std::optional<std::int64_t> baud,
                                      std::string &error);

} // namespace qzcli
