// Where a job's bytes go and how their passage is told: the port (creating a missing file port,
// connecting IPv6 itself), or --output instead of a port; a hex log of what was written and
// read (--log); why a port could not be opened, with the device or address tried and the
// system's reason.
#pragma once

#include "port_target.h"

#include <optional>
#include <string>

namespace qzcli {

// --log FILE: every later write and read is appended there as hex with the time.
void setTrafficLog(const std::optional<std::string> &path);
// Appends one line: direction '>' (written to the printer) or '<' (read from it).
void logTraffic(const std::string &port, char direction, const std::string &bytes);

// The device a port name opens: the kit's one rule (qzcommon/port_names.h).
std::string deviceOf(const std::string &portName);

// Why t could not be opened, as far as can be found out from outside the library: the device
// and the system's reason (no such device, permission, unsupported baud, ...), or for TCP the
// address and the reason a connection fails (refused, timed out). Empty when nothing is known.
std::string openFailureReason(const PortTarget &t);

// A caller's connection for a port the library does not connect itself (IPv6): the socket, or
// -1 with error set (the address and the system's reason).
int connectIPv6(const PortTarget &t, int timeoutMs, std::string &error);
// Ends a connection from connectIPv6: no more data, the peer's close awaited briefly.
void finishConnection(int fd);

// A file port in an existing folder that does not exist yet is created (empty), so the
// library can open it. True when it was created here (to be removed again if nothing was sent).
bool createMissingFilePort(const PortTarget &t);

// --output FILE or "-" (standard output): writes bytes there instead of to a port. The exit code.
int writeOutput(const std::string &path, const std::string &bytes, const std::string &what, bool quiet);

// --output for a job read from descriptor fd: copied there in pieces. The exit code.
int copyToOutput(const std::string &path, int fd, const std::string &what, bool quiet);

} // namespace qzcli
