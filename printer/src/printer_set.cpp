/*
 * Runs several printers side by side in one process. Listen values are expanded into single
 * endpoints, each endpoint gets its own copy of the common options, and the printers are created
 * and started one after the other. Only when all have started does each get a thread, and the call
 * then blocks until those threads end. A shared atomic pointer to the running set lets the stop
 * function reach the printers from outside.
 */
#include "printer_set.h"

#include "nv_store.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <thread>

namespace vp {
namespace {

// The printers of the running set, for the signal handler: published once all are made.
std::atomic<std::vector<std::unique_ptr<LivePrinter>> *> g_set{nullptr};

std::optional<std::uint32_t> ipv4(const std::string &text) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::string dotted(std::uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// "A.B.C.X-Y" or "A.B.C.D-E.F.G.H" into its first and last address.
bool addressRange(const std::string &text, std::uint32_t &first, std::uint32_t &last) {
    // Without a dash, find gives npos and the substr below takes the whole text, so a single
    // address becomes a range of one.
    const auto dash = text.find('-');
    const auto from = ipv4(text.substr(0, dash));
    if (!from)
        return false;
    first = last = *from;
    if (dash == std::string::npos)
        return true;
    const std::string to = text.substr(dash + 1);
    // The end is tried as a whole address first; only when that fails is it read as a last number.
    if (const auto whole = ipv4(to)) {
        last = *whole;
        return true;
    }
    // The length and digit tests come before stoi, which would throw on text without digits or on
    // a number too large for int.
    if (to.empty() || to.size() > 3 || to.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(to) > 255)
        return false;
    last = (first & 0xffffff00u) | std::uint32_t(std::stoi(to));
    return true;
}

std::string folderName(const std::string &endpoint) {
    std::string name = endpoint;
    for (char &c : name)
        if (c == ':')
            c = '_';
    return name;
}

} // namespace

bool expandListen(const std::vector<std::string> &values, std::vector<std::string> &endpoints,
                  std::string &error) {
    // Earlier contents are dropped. When a later value fails, the endpoints of the values before
    // it are still in the list, so use it only after true.
    endpoints.clear();
    for (const std::string &value : values) {
        if (value.empty())
            continue;
        const auto colon = value.rfind(':');
        std::uint32_t first = 0, last = 0;
        std::string addr;
        int port = 0;
        if (colon == std::string::npos || !addressRange(value.substr(0, colon), first, last) ||
            !parseEndpoint("0.0.0.0" + value.substr(colon), addr, port)) {
            error = "not an address (or range) and port: " + value +
                    " (want ADDR:PORT, A.B.C.X-Y:PORT or A.B.C.D-E.F.G.H:PORT)";
            return false;
        }
        if (last < first) {
            error = "the address range runs backwards: " + value;
            return false;
        }
        // last - first is one less than the number of addresses, hence >=. With 1000 endpoints
        // already listed, a range of 24 gives 1000 + 23 = 1023 and passes, while a range of 25
        // gives 1024 and is refused. The first test also keeps the sum from wrapping where size_t
        // has 32 bits.
        if (last - first >= kMaxPrinters || endpoints.size() + (last - first) >= kMaxPrinters) {
            error = "more than " + std::to_string(kMaxPrinters) + " printers in --listen";
            return false;
        }
        for (std::uint32_t a = first;; ++a) {
            endpoints.push_back(dotted(a) + ":" + std::to_string(port));
            if (a == last)
                break;
        }
    }
    return true;
}

LiveOptions printerOptions(const LiveOptions &common, const std::string &endpoint, std::size_t index) {
    LiveOptions o = common;
    o.listen = endpoint;
    o.pty = false;
    o.fifo.clear();
    const std::string folder = folderName(endpoint) + (endpoint.ends_with(":0") ? "-" + std::to_string(index) : "");
    const std::string stateBase = common.stateDir.empty() ? defaultStateDir() : common.stateDir;
    o.stateDir = (std::filesystem::path(stateBase) / folder).string();
    if (!common.outDir.empty())
        o.outDir = (std::filesystem::path(common.outDir) / folder).string();
    std::string addr;
    int port = 0;
    // Common port 8080 gives the printer at index 3 port 8083. With port 0 the copied value stays
    // as it is.
    if (!common.control.empty() && parseEndpoint(common.control, addr, port) && port != 0)
        o.control = addr + ":" + std::to_string(port + int(index));
    return o;
}

int runPrinterSet(const LiveOptions &common, const std::vector<std::string> &endpoints) {
    std::set<std::string> seen;
    // Port 0 may repeat, since the system picks a free port for each such listener. Other repeats
    // end with exit code 2 before any printer is created.
    for (const std::string &e : endpoints)
        if (!e.ends_with(":0") && !seen.insert(e).second) {
            std::fprintf(stderr, "qz-virtual-printer: %s is named twice in --listen\n", e.c_str());
            return 2;
        }
    auto printers = std::make_unique<std::vector<std::unique_ptr<LivePrinter>>>();
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        const LiveOptions o = printerOptions(common, endpoints[i], i);
        std::error_code ec;
        std::filesystem::create_directories(o.stateDir, ec);
        printers->push_back(std::make_unique<LivePrinter>(o));
        std::string error;
        // Returning here destroys the vector and with it the printers started so far.
        if (!printers->back()->start(error)) {
            std::fprintf(stderr, "qz-virtual-printer: %s: %s\n", endpoints[i].c_str(), error.c_str());
            return 1;
        }
        std::printf("listening on %s (port %d)\n", endpoints[i].c_str(), printers->back()->tcpPort());
        if (printers->back()->controlPort())
            std::printf("control: %s (port %d) for %s\n", o.control.c_str(), printers->back()->controlPort(),
                        endpoints[i].c_str());
    }
    std::printf("%zu printers\n", printers->size());
    // When stdout is a pipe or file the lines would otherwise sit in its buffer while the printers
    // run.
    std::fflush(stdout);

    // stopPrinterSet walks the vector without a lock, so no printer may be added or removed from
    // here until the pointer is cleared.
    g_set = printers.get();
    std::vector<std::thread> threads;
    threads.reserve(printers->size());
    // The threads hold references to the vector's elements, which stay valid because they are
    // joined before the vector goes away.
    for (auto &p : *printers)
        threads.emplace_back([&p] { p->run(); });
    for (std::thread &t : threads)
        t.join();
    // Cleared before the printers are destroyed on return; a stop that comes later finds a null
    // pointer and does nothing.
    g_set = nullptr;
    return 0;
}

void stopPrinterSet() {
    if (auto *set = g_set.load())
        for (auto &p : *set)
            p->stop();
}

} // namespace vp
