#include "discover.h"

#include "commands.h"
#include "exit_codes.h"
#include "fleet_report.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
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

constexpr int kLargestUnforced = 16; // prefixes shorter than this need --force
constexpr int kLargestForced = 8;
constexpr std::size_t kModelNameMax = 80;

// The questions asked once a connection is made, in order. The first decides whether a printer
// is there; a later one left unanswered leaves its field empty.
struct Question {
    const char *bytes;
    std::size_t size;
    bool text; // the answer runs to a NUL (GS I 67: "_" name NUL); else one byte
};
constexpr Question kQuestions[] = {
    {"\x10\x04\x01", 3, false}, {"\x10\x04\x02", 3, false}, {"\x10\x04\x03", 3, false},
    {"\x10\x04\x04", 3, false}, {"\x1dI\x01", 3, false},    {"\x1dI\x43", 3, true},
};
constexpr std::size_t kQuestionCount = sizeof kQuestions / sizeof kQuestions[0];

// A DLE EOT answer: bits 1 and 4 set, bits 0 and 7 clear.
bool statusByte(std::uint8_t b) {
    return (b & 0x93) == 0x12;
}

struct Probe {
    std::uint32_t address = 0;
    int fd = -1;
    bool connected = false;
    std::size_t question = 0;
    std::string answer;
    Clock::time_point started, deadline;
    DiscoveredHost host;
};

void raiseFileLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

std::size_t socketsAllowed(std::size_t wanted) {
    rlimit r{};
    const std::size_t limit = ::getrlimit(RLIMIT_NOFILE, &r) == 0 ? static_cast<std::size_t>(r.rlim_cur) : 1024;
    return std::max<std::size_t>(1, std::min(wanted, limit > 64 ? limit - 32 : 1));
}

bool ask(Probe &p, const ProbeSettings &s) {
    const Question &q = kQuestions[p.question];
    p.answer.clear();
    p.deadline = Clock::now() + std::chrono::milliseconds(s.answerMs);
    return ::send(p.fd, q.bytes, q.size, MSG_NOSIGNAL) == static_cast<ssize_t>(q.size);
}

// Files the answer to the current question; false when the host turned out not to be a printer.
bool takeAnswer(Probe &p) {
    const Question &q = kQuestions[p.question];
    StatusBytes &b = p.host.status;
    if (q.text) {
        b.modelName = modelNameFromReply(p.answer);
        return true;
    }
    if (p.answer.empty())
        return p.question != 0;
    const auto byte = static_cast<std::uint8_t>(p.answer[0]);
    if (p.question <= 3 && !statusByte(byte))
        return p.question != 0;
    std::optional<std::uint8_t> *fields[] = {&b.printer, &b.offline, &b.error, &b.paper, &b.modelId};
    *fields[p.question] = byte;
    if (p.question == 0)
        p.host.answered = true;
    return true;
}

bool answerComplete(const Probe &p) {
    const Question &q = kQuestions[p.question];
    if (!q.text)
        return !p.answer.empty();
    return p.answer.find('\0') != std::string::npos || p.answer.size() >= kModelNameMax;
}

std::string hostName(std::uint32_t address) {
    std::string name = "printer-" + dottedAddress(address);
    std::replace(name.begin(), name.end(), '.', '-');
    return name;
}

std::string inventoryValue(std::string text) {
    for (char &c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == '#' || c == ',' || c == '"')
            c = '_';
    return text;
}

} // namespace

std::string dottedAddress(std::uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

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
        if (n.empty() || n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(n) > 32) {
            error = "\"" + text + "\": the prefix length is not a number from 0 to 32";
            return false;
        }
        prefix = std::stoi(n);
    }
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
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

std::vector<DiscoveredHost> discoverHosts(const AddressRange &range, const ProbeSettings &s) {
    raiseFileLimit();
    const std::size_t parallel = socketsAllowed(static_cast<std::size_t>(s.parallel));
    std::vector<DiscoveredHost> found;
    std::vector<Probe> active;
    std::uint64_t next = 0;
    const std::uint64_t count = range.count();

    auto close = [&](Probe &p, bool keep) {
        ::close(p.fd);
        p.fd = -1;
        if (keep) {
            p.host.seconds = std::chrono::duration<double>(Clock::now() - p.started).count();
            found.push_back(p.host);
        }
    };
    // The current question is answered (or its time ran out): file it, ask the next or finish.
    auto advance = [&](Probe &p) {
        if (!takeAnswer(p) || !p.host.answered) {
            close(p, true); // a connection, but no printer's answer: listed as such
            return;
        }
        if (++p.question == kQuestionCount || !ask(p, s))
            close(p, true);
    };
    auto start = [&](std::uint32_t address) {
        Probe p;
        p.address = address;
        p.host.address = address;
        p.started = Clock::now();
        p.deadline = p.started + std::chrono::milliseconds(s.connectMs);
        p.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (p.fd < 0)
            return;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(s.port));
        sa.sin_addr.s_addr = htonl(address);
        const int rc = ::connect(p.fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        if (rc != 0 && errno != EINPROGRESS) {
            ::close(p.fd); // refused or unreachable: nobody there
            return;
        }
        active.push_back(p);
    };

    while (next < count || !active.empty()) {
        while (active.size() < parallel && next < count)
            start(static_cast<std::uint32_t>(range.first + next++));
        std::vector<pollfd> fds;
        int timeout = 1000;
        for (const Probe &p : active) {
            fds.push_back({p.fd, static_cast<short>(p.connected ? POLLIN : POLLOUT), 0});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(p.deadline - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, timeout));
        }
        if (fds.empty())
            continue;
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < active.size(); ++i) {
            Probe &p = active[i];
            const short ev = fds[i].revents;
            if (!p.connected) {
                if (ev & (POLLOUT | POLLERR | POLLHUP)) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    if (err != 0) {
                        close(p, false);
                        continue;
                    }
                    p.connected = true;
                    if (!ask(p, s))
                        close(p, true);
                } else if (now >= p.deadline) {
                    close(p, false);
                }
                continue;
            }
            if (ev & (POLLIN | POLLERR | POLLHUP)) {
                char buf[128];
                const ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
                if (n <= 0) { // the host hung up: what was learnt so far stands
                    takeAnswer(p);
                    close(p, true);
                    continue;
                }
                p.answer.append(buf, static_cast<std::size_t>(n));
                if (answerComplete(p))
                    advance(p);
            } else if (now >= p.deadline) {
                advance(p);
            }
        }
        std::erase_if(active, [](const Probe &p) { return p.fd < 0; });
    }
    std::sort(found.begin(), found.end(),
              [](const DiscoveredHost &a, const DiscoveredHost &b) { return a.address < b.address; });
    return found;
}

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
    auto byte = [](const std::optional<std::uint8_t> &v) { return v ? std::to_string(*v) : std::string("null"); };
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const DiscoveredHost &h = hosts[i];
        const PrinterStatus s = decodeStatus(h.status);
        std::string words;
        for (const std::string &w : statusWords(s))
            words += (words.empty() ? "" : ", ") + jsonString(w);
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", h.seconds);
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
    const auto printers = std::count_if(hosts.begin(), hosts.end(), [](const DiscoveredHost &h) { return h.answered; });
    if (!o.output.empty()) {
        std::ofstream out(o.output, std::ios::trunc);
        out << discoverInventory(hosts, o.port);
        out.close();
        if (!out)
            return fail(kExitPortFailed, o.output + ": cannot be written: " + std::strerror(errno));
    }
    if (o.json)
        std::fputs(discoverJson(hosts, o.port, range.count(), seconds).c_str(), stdout);
    else
        std::fputs(discoverText(hosts, o.port).c_str(), stdout);
    std::fprintf(o.json ? stderr : stdout,
                 "%llu addresses tried on TCP port %d: %ld printer%s answered, %ld other connection%s, in %.2f s\n",
                 static_cast<unsigned long long>(range.count()), o.port, static_cast<long>(printers),
                 printers == 1 ? "" : "s", static_cast<long>(hosts.size() - printers),
                 hosts.size() - printers == 1 ? "" : "s", seconds);
    return kExitOk;
}

} // namespace qzcli
