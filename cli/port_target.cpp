/*
 * Turns the text of a port option into a target: a TCP address with its port number, or a device
 * or file name with a baud rate. resolvePort tries the forms in a fixed order and takes what fits
 * none of them as a device or file name. Host names are looked up on the way, so a call can wait
 * for the resolver. The result also depends on the current folder, because an existing file wins
 * over the HOST:PORT reading. Failures return nothing and leave the reason in error.
 */
#include "port_target.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <climits>
#include <string_view>

namespace qzcli {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Four dot-separated groups of one to three digits, each 0..255.
bool isDottedAddress(const std::string &text) {
    // groups counts the dots and digits the length of the current group. "1.2.3" stops at two dots
    // and "1.2.3." ends with no digit, so both fail; a group such as 300 passes the loop and is
    // refused by inet_pton.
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

// A dotted address comes back unchanged without asking the resolver. For a name with several
// addresses the first one is taken.
std::optional<std::string> lookUpIPv4(const std::string &host, std::string &error) {
    if (isDottedAddress(host))
        return host;
    addrinfo hints{};
    // Limits the answers to IPv4, which the cast to sockaddr_in below relies on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        error = "cannot find the IPv4 address of host \"" + host + "\": " + ::gai_strerror(rc);
        return std::nullopt;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return std::string(text);
}

std::optional<std::int32_t> tcpPortNumber(const std::string &text, std::string &error) {
    // The length limit comes before stol, so the conversion cannot overflow. "99999" gets through
    // to the range check, and "00080" is read as 80.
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
    // Tested before the lookup, so an overlong name never reaches the resolver.
    if (host.size() > kMaxHostName) {
        error = "the host name is " + std::to_string(host.size()) + " characters long; at most " +
                std::to_string(kMaxHostName) + " are accepted";
        return std::nullopt;
    }
    auto address = lookUpIPv4(host, error);
    if (!address)
        return std::nullopt;
    return PortTarget{*address, port, true, portText};
}

// HOST:PORT -> host and port text; nothing when the text is not of that form: HOST a letter
// or digit followed by letters, digits, dots and dashes, PORT digits (perhaps none). One pass
// over the text, whatever its length.
std::optional<std::pair<std::string, std::string>> splitHostPort(const std::string &portText) {
    const auto colon = portText.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    // Views into portText, without copies; the strings are made only once both parts have passed.
    const std::string_view host(portText.data(), colon), port(portText.data() + colon + 1, portText.size() - colon - 1);
    auto hostChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; };
    // "printer:" passes with an empty port, which tcpPortNumber then refuses. "a:b:1" fails,
    // because its port part is "b:1".
    if (!std::isalnum(static_cast<unsigned char>(host[0])) || !std::all_of(host.begin(), host.end(), hostChar) ||
        !std::all_of(port.begin(), port.end(), isDigit))
        return std::nullopt;
    return std::make_pair(std::string(host), std::string(port));
}

bool existsHere(const std::string &name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
}

// Ties the name to the folder of this moment, so a later change of folder does not move the file.
// "./out.bin" in /tmp becomes "/tmp/./out.bin". If the folder cannot be read, the name stays
// relative.
std::string absoluteFromHere(const std::string &name) {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return name;
    return std::string(cwd) + "/" + name;
}

// The loop stops at the shorter text, and the last line then demands that both have ended, so "us"
// does not equal "usb".
bool equalsIgnoringCase(const std::string &a, const char *b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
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
    // The upper limit makes the later cast to a 32-bit rate lossless.
    if (baud && (*baud < 1 || *baud > INT32_MAX)) {
        error = "--baud " + std::to_string(*baud) + " is not a positive number";
        return std::nullopt;
    }
    if (portText.rfind("tcp://", 0) == 0) {
        const std::string rest = portText.substr(6);
        auto hp = splitHostPort(rest);
        std::string host = hp ? hp->first : rest;
        // Starts as the default and is replaced only when a port was written; it becomes empty
        // when that port is bad, with error already set.
        std::optional<std::int32_t> port = kDefaultTcpPort;
        if (hp)
            port = tcpPortNumber(hp->second, error);
        if (!port || host.empty()) {
            if (host.empty())
                error = "\"" + portText + "\" names no host";
            return std::nullopt;
        }
        return tcpTarget(portText, host, *port, error);
    }
    if (equalsIgnoringCase(portText, "usb"))
        return PortTarget{"usb", 0, false, portText};
    if (isDottedAddress(portText)) {
        std::int32_t port = kDefaultTcpPort;
        // The number goes through tcpPortNumber as text, so a rate such as 115200 is refused here
        // for its six digits.
        if (baud) {
            auto p = tcpPortNumber(std::to_string(*baud), error);
            if (!p)
                return std::nullopt;
            port = *p;
        }
        return PortTarget{portText, port, true, portText};
    }
    // Texts that start like a path are never split into host and port.
    if (portText[0] != '/' && portText.rfind("./", 0) != 0 && portText.rfind("../", 0) != 0) {
        if (auto hp = splitHostPort(portText); hp && !existsHere(portText)) {
            auto port = tcpPortNumber(hp->second, error);
            if (!port)
                return std::nullopt;
            return tcpTarget(portText, hp->first, *port, error);
        }
    }
    const std::int32_t rate = baud ? static_cast<std::int32_t>(*baud) : kDefaultBaud;
    // A bare name counts as a file only if it exists; otherwise, as with COM3, it is passed on
    // unchanged.
    const bool relativeFile =
        portText[0] != '/' && (portText.rfind("./", 0) == 0 || portText.rfind("../", 0) == 0 || existsHere(portText));
    return PortTarget{relativeFile ? absoluteFromHere(portText) : portText, rate, false, portText};
}

} // namespace qzcli
