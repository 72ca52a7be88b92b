// The device a port name stands for on a POSIX system: the one rule the printer library, the
// test utility and the command-line tool follow, so a name opens the same device everywhere.
//
// "COMn" and "LPTn" (prefix in any letter case, n one to four plain decimal digits, n >= 1) are
// numbered ports: the device named by the environment variable QZ_<name> (QZ_ and the name in
// capitals, e.g. QZ_ followed by LPT2) when it is set and not empty, else /dev/ttyS{n-1} or
// /dev/lp{n-1}. A name that starts with "/" is a device path as it stands; any other name
// (including "COM0", "COMX", "LPT1:") is a node under /dev/.
#pragma once

#include <string>
#include <string_view>

namespace qz::common {

enum class PortKind { Serial, Parallel, Other };

// Serial for "COMn", Parallel for "LPTn", Other for every other name.
PortKind portKind(std::string_view name);

// n of "COMn" or "LPTn"; 0 for every other name.
unsigned portNumber(std::string_view name);

// The environment variable that moves a numbered port to another device: QZ_<prefix><number>,
// where number is the port's number or a placeholder such as "n" for help texts. Empty for
// PortKind::Other.
std::string portVariable(PortKind kind, std::string_view number);

// The device of a numbered port when its variable is not set: /dev/ttyS{n-1}, /dev/lp{n-1}.
std::string defaultDevice(PortKind kind, unsigned number);

// The device path of a port name (see above).
std::string devicePathFor(std::string_view name);

} // namespace qz::common
