#include "port_target.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace qzcli {
namespace {

PortTarget makeTarget(std::string name, std::int32_t baud, bool tcp, std::string shown) {
    PortTarget t;
    t.name = std::move(name);
    t.baud = baud;
    t.tcp = tcp;
    t.shown = std::move(shown);
    return t;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Four dot-separated groups of one to three digits, each 0..255.
bool isDottedAddress(const std::string &text) {
    int groups = 0, digits = 0;
    for (const char c : text) {
        if (isDigit(c)) {
            if (++digits > 3)
                return false;
        } else if (c == '.' && digits > 0 && groups < 3) {
            ++groups;
            digits = 0;
        } else {
            return false;
        }
    }
    in_addr a{};
    return groups == 3 && digits > 0 && ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool isIPv6Address(const std::string &text) {
    in6_addr a{};
    return ::inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

// The address of a host: its first IPv4 address (the library connects those itself), else its
// first IPv6 address. Nothing, and error set, when it has none.
struct HostAddress {
    std::string text;
    bool ipv6 = false;
};
std::optional<HostAddress> lookUpHost(const std::string &host, std::string &error) {
    if (isDottedAddress(host))
        return HostAddress{host, false};
    if (isIPv6Address(host))
        return HostAddress{host, true};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        error = "cannot find the address of host \"" + host + "\": " + ::gai_strerror(rc);
        return std::nullopt;
    }
    std::optional<HostAddress> v4, v6;
    for (const addrinfo *a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET && !v4) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr, text, sizeof text);
            v4 = HostAddress{text, false};
        } else if (a->ai_family == AF_INET6 && !v6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(a->ai_addr)->sin6_addr, text,
                        sizeof text);
            v6 = HostAddress{text, true};
        }
    }
    ::freeaddrinfo(found);
    if (!v4 && !v6) {
        error = "host \"" + host + "\" has no IPv4 or IPv6 address";
        return std::nullopt;
    }
    return v4 ? v4 : v6;
}

std::optional<std::int32_t> tcpPortNumber(const std::string &text, std::string &error) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit)) {
        error = "TCP port \"" + text + "\" is not a number from 1 to 65535";
        return std::nullopt;
    }
    const long n = std::stol(text);
    if (n < 1 || n > 65535) {
        error = "TCP port " + text + " is outside 1 to 65535";
        return std::nullopt;
    }
    return static_cast<std::int32_t>(n);
}

std::optional<PortTarget> tcpTarget(const std::string &portText, const std::string &host, std::int32_t port,
                                    std::string &error) {
    if (host.size() > kMaxHostName) {
        error = "the host name is " + std::to_string(host.size()) + " characters long; at most " +
                std::to_string(kMaxHostName) + " are accepted";
        return std::nullopt;
    }
    auto address = lookUpHost(host, error);
    if (!address)
        return std::nullopt;
    PortTarget t = makeTarget(address->text, port, true, portText);
    t.ipv6 = address->ipv6;
    return t;
}

// "[ADDRESS]" or "[ADDRESS]:PORT" (an IPv6 address in brackets). Nothing, and error set, when
// the text starts with "[" but is not of that form.
std::optional<PortTarget> bracketTarget(const std::string &portText, const std::string &rest, std::string &error) {
    const auto close = rest.find(']');
    const std::string address = close == std::string::npos ? std::string() : rest.substr(1, close - 1);
    if (close == std::string::npos || !isIPv6Address(address)) {
        error = "\"" + portText + "\" is not an IPv6 address in brackets ([ADDRESS] or [ADDRESS]:PORT)";
        return std::nullopt;
    }
    std::optional<std::int32_t> port = kDefaultTcpPort;
    const std::string after = rest.substr(close + 1);
    if (!after.empty()) {
        if (after[0] != ':') {
            error = "\"" + portText + "\": after the address in brackets only :PORT may follow";
            return std::nullopt;
        }
        port = tcpPortNumber(after.substr(1), error);
    }
    if (!port)
        return std::nullopt;
    PortTarget t = makeTarget(address, *port, true, portText);
    t.ipv6 = true;
    return t;
}

// A host name as DNS spells it: letters, digits, dots and dashes, starting with a letter or digit.
bool looksLikeHost(const std::string &host) {
    return !host.empty() && std::isalnum(static_cast<unsigned char>(host[0])) &&
           std::all_of(host.begin(), host.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
           });
}

bool existsHere(const std::string &name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
}

std::string absoluteFromHere(const std::string &name) {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return name;
    return std::string(cwd) + "/" + name;
}

bool equalsIgnoringCase(const std::string &a, const char *b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

// COMn, LPTn (any case, n a plain number from 1): names the library maps to devices itself.
bool isNumberedPort(const std::string &name) {
    if (name.size() < 4 || !(equalsIgnoringCase(name.substr(0, 3), "com") || equalsIgnoringCase(name.substr(0, 3), "lpt")))
        return false;
    return std::all_of(name.begin() + 3, name.end(), ::isdigit) && name[3] != '0';
}

} // namespace

std::optional<PortTarget> resolvePort(const std::string &portText, std::optional<std::int64_t> baud,
                                      std::string &error) {
    if (portText.empty()) {
        error = "no port given: use --port (or set QZ_PORT)";
        return std::nullopt;
    }
    if (portText.size() > kMaxPortText) {
        error = "the port name is " + std::to_string(portText.size()) + " characters long; at most " +
                std::to_string(kMaxPortText) + " are accepted";
        return std::nullopt;
    }
    if (baud && (*baud < 1 || *baud > INT32_MAX)) {
        error = "--baud " + std::to_string(*baud) + " is not a positive number";
        return std::nullopt;
    }
    if (portText.rfind("tcp://", 0) == 0) {
        const std::string rest = portText.substr(6);
        if (!rest.empty() && rest[0] == '[')
            return bracketTarget(portText, rest, error);
        const auto colon = rest.rfind(':');
        const std::string host = rest.substr(0, colon);
        std::optional<std::int32_t> port = kDefaultTcpPort;
        if (host.empty()) {
            error = "\"" + portText + "\" names no host";
            return std::nullopt;
        }
        if (colon != std::string::npos)
            port = tcpPortNumber(rest.substr(colon + 1), error);
        if (!port)
            return std::nullopt;
        return tcpTarget(portText, host, *port, error);
    }
    if (portText[0] == '[')
        return bracketTarget(portText, portText, error);
    if (equalsIgnoringCase(portText, "usb"))
        return makeTarget("usb", 0, false, portText);
    const bool dotted = isDottedAddress(portText);
    if (dotted || isIPv6Address(portText)) {
        std::int32_t port = kDefaultTcpPort;
        if (baud) {
            auto p = tcpPortNumber(std::to_string(*baud), error);
            if (!p)
                return std::nullopt;
            port = *p;
        }
        PortTarget t = makeTarget(portText, port, true, portText);
        t.ipv6 = !dotted;
        return t;
    }
    const bool pathLike =
        portText[0] == '/' || portText.rfind("./", 0) == 0 || portText.rfind("../", 0) == 0;
    // A relative path with a folder in it (out/job.bin) is a file here, unless /dev holds it
    // (usb/lp0 is /dev/usb/lp0, as the library reads it).
    const bool here = !pathLike && (existsHere(portText) || (portText.find('/') != std::string::npos &&
                                                             !existsHere("/dev/" + portText)));
    if (!pathLike && !here) {
        // HOST:PORT. A host-like text before the last colon makes the whole a TCP port, so a bad
        // number after it is a usage error rather than a device that cannot be opened.
        if (const auto colon = portText.rfind(':'); colon != std::string::npos && colon > 0) {
            const std::string host = portText.substr(0, colon);
            if (!looksLikeHost(host)) {
                error = "\"" + portText + "\" is not a port: HOST:PORT needs a host name or address before the colon";
                return std::nullopt;
            }
            auto port = tcpPortNumber(portText.substr(colon + 1), error);
            if (!port)
                return std::nullopt;
            return tcpTarget(portText, host, *port, error);
        }
    }
    const std::int32_t rate = baud ? static_cast<std::int32_t>(*baud) : kDefaultBaud;
    PortTarget t = makeTarget(here || (pathLike && portText[0] != '/') ? absoluteFromHere(portText) : portText,
                              rate, false, portText);
    // A bare NAME that is no node /dev/NAME (nor COMn, LPTn) may be a host: TCP port 9100.
    if (!pathLike && !here && !isNumberedPort(portText) && looksLikeHost(portText) &&
        !existsHere("/dev/" + portText)) {
        std::string hostError;
        if (auto address = lookUpHost(portText, hostError)) {
            PortTarget tcp = makeTarget(address->text, kDefaultTcpPort, true, portText);
            tcp.ipv6 = address->ipv6;
            if (baud) {
                auto p = tcpPortNumber(std::to_string(*baud), error);
                if (!p)
                    return std::nullopt;
                tcp.baud = *p;
            }
            return tcp;
        }
        t.note = "/dev/" + portText + " does not exist, and no host of that name was found";
    }
    return t;
}

} // namespace qzcli
