/*
 * Scans an IPv4 range for printers and reports what it finds. runDiscover drives it: parseCidr
 * turns the text into inclusive host-order bounds, the prefix limits are checked before any
 * connection is tried, and discoverHosts hands the range to sweepStatus and collects the addresses
 * that accepted a connection. The resulting list, sorted by address, then feeds the formatters,
 * which only build strings. An inventory file, if asked for, is written before the report is
 * printed.
 */
#include "discover.h"

#include "commands.h"
#include "exit_codes.h"
#include "fleet_report.h"
#include "status_sweep.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

namespace qzcli {
namespace {

using Clock = std::chrono::steady_clock;

// Prefix lengths run against range size: /12 is below 16 and needs --force, /7 is below 8 and is
// refused even with it.
constexpr int kLargestUnforced = 16; // prefixes shorter than this need --force
constexpr int kLargestForced = 8;

std::string hostName(std::uint32_t address) {
    std::string name = "printer-" + dottedAddress(address);
    std::replace(name.begin(), name.end(), '.', '-');
    return name;
}

// Keeps a value to a single word of an inventory line: blanks, control characters, '#', ',' and
// '"' each become '_', so "A B,C" gives "A_B_C". The cast to unsigned char matters, because bytes
// from 0x80 up would be negative where char is signed and would be replaced too.
std::string inventoryValue(std::string text) {
    for (char &c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == '#' || c == ',' || c == '"')
            c = '_';
    return text;
}

} // namespace

// range is written only after both the address and the prefix have been accepted, so a failed call
// leaves it as it was. Without a slash, find returns npos, substr takes the whole text and the
// prefix stays 32.
bool parseCidr(const std::string &text, AddressRange &range, std::string &error) {
    const auto slash = text.find('/');
    const std::string addr = text.substr(0, slash);
    in_addr a{};
    if (addr.empty() || ::inet_pton(AF_INET, addr.c_str(), &a) != 1 ||
        std::count(addr.begin(), addr.end(), '.') != 3) {
        error = "\"" + text + "\" is not an IPv4 range (want A.B.C.D/N, e.g. 192.168.1.0/24)";
        return false;
    }
    int prefix = 32;
    if (slash != std::string::npos) {
        const std::string n = text.substr(slash + 1);
        // The limit of two digits comes before stoi, which therefore never sees a number too big
        // for an int. "/24" and "/08" pass, "/33", "/024" and "/" do not.
        if (n.empty() || n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(n) > 32) {
            error = "\"" + text + "\": the prefix length is not a number from 0 to 32";
            return false;
        }
        prefix = std::stoi(n);
    }
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 gets its mask separately. For /24
    // the shift is 8 and the mask 0xffffff00.
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
    // inet_pton leaves the address in network order. It is converted here so that the mask, the
    // count and the loop over addresses are plain arithmetic.
    const std::uint32_t network = ntohl(a.s_addr) & mask;
    range.prefix = prefix;
    range.first = network;
    range.last = network | ~mask;
    if (prefix <= 30) { // the network's own address and its broadcast address are no hosts
        ++range.first;
        --range.last;
    }
    return true;
}

// The sweep numbers its targets from 0 to count() - 1, and both callbacks turn such a number back
// into an address by adding range.first. The list is filled by the result callback and is complete
// once sweepStatus returns.
std::vector<DiscoveredHost> discoverHosts(const AddressRange &range, const ProbeSettings &s) {
    SweepSettings sweep;
    sweep.connectMs = s.connectMs;
    sweep.answerMs = s.answerMs;
    sweep.parallel = static_cast<std::size_t>(s.parallel);
    sweep.statusBytesOnly = true;
    std::vector<DiscoveredHost> found;
    sweepStatus(
        range.count(), [&](std::uint64_t i) { return SweepTarget{static_cast<std::uint32_t>(range.first + i), s.port}; },
        sweep,
        [&](std::uint64_t i, const SweepOutcome &o) {
            if (!o.connected)
                return; // nobody there
            DiscoveredHost h;
            h.address = static_cast<std::uint32_t>(range.first + i);
            h.answered = o.answered;
            h.status = o.status;
            h.seconds = o.seconds;
            found.push_back(h); // a connection, listed even when no printer answered
        });
    // Sorting makes the reports independent of the order in which the sweep delivers its results.
    std::sort(found.begin(), found.end(),
              [](const DiscoveredHost &a, const DiscoveredHost &b) { return a.address < b.address; });
    return found;
}

// The status is decoded only for hosts that answered; a silent one gets a fixed sentence instead.
std::string discoverText(const std::vector<DiscoveredHost> &hosts, int port) {
    std::string out;
    for (const DiscoveredHost &h : hosts) {
        std::string line = dottedAddress(h.address) + ":" + std::to_string(port) + "  ";
        if (!h.answered) {
            line += "connected, but no answer to DLE EOT 1 (not a printer, or a silent one)";
        } else {
            const PrinterStatus s = decodeStatus(h.status);
            std::string words;
            for (const std::string &w : statusWords(s))
                words += (words.empty() ? "" : ", ") + w;
            line += statusSummary(s) + ": " + words;
            // Either half of the model is enough to show it: a missing name reads "unknown", a
            // missing id is left out.
            if (h.status.modelName || h.status.modelId)
                line += "  model " + h.status.modelName.value_or("unknown") +
                        (h.status.modelId ? " (id " + std::to_string(*h.status.modelId) + ")" : "");
        }
        out += line + "\n";
    }
    return out;
}

std::string discoverJson(const std::vector<DiscoveredHost> &hosts, int port, std::uint64_t tried, double seconds) {
    std::string j = "{\"port\": " + std::to_string(port) + ", \"addresses_tried\": " + std::to_string(tried) +
                    ", \"printers\": [";
    // to_string promotes the byte to int, so 18 is written as the number 18 and not as a
    // character. A byte that was not received becomes null, which keeps it apart from a received
    // 0.
    auto byte = [](const std::optional<std::uint8_t> &v) { return v ? std::to_string(*v) : std::string("null"); };
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const DiscoveredHost &h = hosts[i];
        const PrinterStatus s = decodeStatus(h.status);
        std::string words;
        for (const std::string &w : statusWords(s))
            words += (words.empty() ? "" : ", ") + jsonString(w);
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", h.seconds);
        // The separator goes in front of each object, with a comma from the second one on, so no
        // comma trails after the last. With no hosts at all the list closes directly as [].
        j += std::string(i ? ",\n  " : "\n  ") + "{\"address\": " + jsonString(dottedAddress(h.address)) +
             ", \"port\": " + std::to_string(port) + ", \"answered\": " + (h.answered ? "true" : "false") +
             ", \"status\": " + jsonString(h.answered ? statusSummary(s) : "no answer") + ", \"words\": [" +
             words + "], \"model_name\": " +
             (h.status.modelName ? jsonString(*h.status.modelName) : std::string("null")) +
             ", \"model_id\": " + byte(h.status.modelId) + ", \"bytes\": [" + byte(h.status.printer) + ", " +
             byte(h.status.offline) + ", " + byte(h.status.error) + ", " + byte(h.status.paper) +
             "], \"seconds\": " + time + "}";
    }
    char total[32];
    std::snprintf(total, sizeof total, "%.3f", seconds);
    return j + (hosts.empty() ? "" : "\n") + "], \"seconds\": " + total + "}\n";
}

// Silent hosts stay in the file as comments, so someone can enable one by editing its line, while
// a reader that skips '#' lines sees only printers that answered.
std::string discoverInventory(const std::vector<DiscoveredHost> &hosts, int port) {
    std::string out = "# printers found by qz discover on TCP port " + std::to_string(port) + "\n";
    for (const DiscoveredHost &h : hosts) {
        const std::string where = dottedAddress(h.address) + ":" + std::to_string(port);
        if (!h.answered) {
            out += "# " + hostName(h.address) + " " + where + "  (connected, no answer to DLE EOT 1)\n";
            continue;
        }
        out += hostName(h.address) + " " + where;
        if (h.status.modelName)
            out += " model=" + inventoryValue(*h.status.modelName);
        out += "\n";
    }
    return out;
}

int runDiscover(const DiscoverOptions &o) {
    AddressRange range;
    std::string error;
    if (!parseCidr(o.range, range, error))
        return fail(kExitUsage, error);
    // This comes before the --force test, so force can lift the /16 limit but not this one.
    if (range.prefix < kLargestForced)
        return fail(kExitUsage, o.range + ": larger than /" + std::to_string(kLargestForced) + "; not even with --force");
    if (range.prefix < kLargestUnforced && !o.force)
        return fail(kExitUsage, o.range + " holds " + std::to_string(range.count()) +
                                    " addresses, more than a /16: give --force to try them all");
    ProbeSettings s;
    s.port = o.port;
    s.connectMs = o.connectMs;
    s.answerMs = o.answerMs;
    s.parallel = o.parallel;
    const auto t0 = Clock::now();
    const std::vector<DiscoveredHost> hosts = discoverHosts(range, s);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Only hosts that answered count as printers. The rest of the list is the "other connections"
    // of the closing line.
    const auto printers = std::count_if(hosts.begin(), hosts.end(), [](const DiscoveredHost &h) { return h.answered; });
    if (!o.output.empty()) {
        std::ofstream out(o.output, std::ios::trunc);
        out << discoverInventory(hosts, o.port);
        // Closing flushes the buffer, so a write that fails only at that point still shows in the
        // stream state tested next. On failure the command ends without printing the report.
        out.close();
        if (!out)
            return fail(kExitPortFailed, o.output + ": cannot be written: " + std::strerror(errno));
    }
    if (o.json)
        std::fputs(discoverJson(hosts, o.port, range.count(), seconds).c_str(), stdout);
    else
        std::fputs(discoverText(hosts, o.port).c_str(), stdout);
    // With --json this line goes to stderr, leaving stdout as a single JSON document that can be
    // piped on. Finding no printer is not an error: the exit code is still kExitOk.
    std::fprintf(o.json ? stderr : stdout,
                 "%llu addresses tried on TCP port %d: %ld printer%s answered, %ld other connection%s, in %.2f s\n",
                 static_cast<unsigned long long>(range.count()), o.port, static_cast<long>(printers),
                 printers == 1 ? "" : "s", static_cast<long>(hosts.size() - printers),
                 hosts.size() - printers == 1 ? "" : "s", seconds);
    return kExitOk;
}

} // namespace qzcli
