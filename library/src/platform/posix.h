// The POSIX backend of the platform interface: termios serial lines, poll deadlines, sysfs
// USB printer enumeration, BSD sockets.
#pragma once

#include "platform.h"

#include <string>

namespace qz::posix {

// The device a port name stands for: "COMn" -> $QZ_COMn or /dev/ttyS{n-1}; "LPTn" ->
// $QZ_LPTn or /dev/lp{n-1} (prefix in any case); an absolute path as it stands; anything
// else under /dev/.
std::string devicePathFor(const std::string &portName);

} // namespace qz::posix
