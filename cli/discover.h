// Finding printers on a network range: every address is tried on the printer port with a short
// connection time-out, many at once; where a connection is made, DLE EOT 1 must be answered with
// a status byte for the address to count as a printer, and then DLE EOT 2 to 4 and GS I 1 / GS I 67
// say its state and model. One thread, non-blocking sockets and poll: a /24 where nobody answers
// costs one connection time-out, not 254.
#pragma once

#include "printer_status.h"
#include "status_sweep.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qzcli {

struct AddressRange {
    std::uint32_t first = 0, last = 0; // the addresses to try, host order, inclusive
    int prefix = 32;
    std::uint64_t count() const { return std::uint64_t(last) - first + 1; }
};

// "A.B.C.D/N" or "A.B.C.D" (/32). Bits below the prefix are ignored; from /30 down, the network
// and broadcast addresses are left out. False with error set when the text is not that.
bool parseCidr(const std::string &text, AddressRange &range, std::string &error);

struct DiscoveredHost {
    std::uint32_t address = 0;
    bool answered = false; // a status byte came back to DLE EOT 1
    StatusBytes status;
    double seconds = 0; // from the connection attempt to the last answer
};

struct ProbeSettings {
    int port = 9100;
    int connectMs = 500;
    int answerMs = 1000;
    int parallel = 256;
};

// Tries every address of the range; returns those that accepted a connection, by address.
std::vector<DiscoveredHost> discoverHosts(const AddressRange &range, const ProbeSettings &settings);

// The report: a line per host, JSON, and an inventory file (printers that answered as lines,
// hosts that did not as comments).
std::string discoverText(const std::vector<DiscoveredHost> &hosts, int port);
std::string discoverJson(const std::vector<DiscoveredHost> &hosts, int port, std::uint64_t tried, double seconds);
std::string discoverInventory(const std::vector<DiscoveredHost> &hosts, int port);

} // namespace qzcli
