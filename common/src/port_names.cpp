/*
 * Sorts port names into numbered ports and others, and turns either into a device path. portKind
 * decides by number and prefix; devicePathFor builds on it, asking the environment first and
 * defaultDevice second.
 */
#include "qzcommon/port_names.h"

#include <cctype>
#include <cstdlib>

namespace qz::common {
namespace {

// Only the name is lowered, so lowerPrefix must be given in lower case.
bool hasPrefix(std::string_view name, const char *lowerPrefix) {
    for (std::size_t i = 0; lowerPrefix[i]; ++i)
        if (i >= name.size() || std::tolower(static_cast<unsigned char>(name[i])) != lowerPrefix[i])
            return false;
    return true;
}

// The digits after a three-letter prefix: one to four of them, nothing else.
unsigned numberAfterPrefix(std::string_view name) {
    // Three letters and one to four digits make 4 to 7 characters. The value stays at 9999 or
    // below and cannot overflow; 0 doubles as "no number", which is why "COM0" is no numbered
    // port.
    if (name.size() < 4 || name.size() > 7)
        return 0;
    unsigned n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        n = n * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return n;
}

} // namespace

PortKind portKind(std::string_view name) {
    if (numberAfterPrefix(name) == 0)
        return PortKind::Other;
    if (hasPrefix(name, "com"))
        return PortKind::Serial;
    if (hasPrefix(name, "lpt"))
        return PortKind::Parallel;
    return PortKind::Other;
}

unsigned portNumber(std::string_view name) {
    return portKind(name) == PortKind::Other ? 0 : numberAfterPrefix(name);
}

std::string portVariable(PortKind kind, std::string_view number) {
    switch (kind) {
    case PortKind::Serial:
        return "QZ_COM" + std::string(number);
    case PortKind::Parallel:
        return "QZ_LPT" + std::string(number);
    default:
        return {};
    }
}

std::string defaultDevice(PortKind kind, unsigned number) {
    // The number must be at least 1, since 0 would wrap around as unsigned.
    const std::string index = std::to_string(number - 1);
    switch (kind) {
    case PortKind::Serial:
        return "/dev/ttyS" + index;
    case PortKind::Parallel:
        return "/dev/lp" + index;
    default:
        return {};
    }
}

std::string devicePathFor(std::string_view name) {
    if (!name.empty() && name[0] == '/')
        return std::string(name);
    const PortKind kind = portKind(name);
    if (kind == PortKind::Other)
        return "/dev/" + std::string(name);
    const unsigned n = numberAfterPrefix(name);
    // The variable's name is built from the parsed number, not the typed digits: "com007" looks up
    // QZ_COM7 and falls back to /dev/ttyS6.
    const char *mapped = std::getenv(portVariable(kind, std::to_string(n)).c_str());
    return mapped && *mapped ? std::string(mapped) : defaultDevice(kind, n);
}

} // namespace qz::common
