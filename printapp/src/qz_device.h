// The "qz:" device scheme: serial and parallel ports through the kit's printer library, named
// as the library names ports, with the serial speed as a query: qz:COM1?baud=19200,
// qz:/dev/ttyUSB0?baud=115200, qz:LPT1. Bytes are gathered and written with sendx in pieces of
// up to 64 KiB (each opens and closes the port, as the library does); a status query that
// follows a write is asked with qzQuery and answered from its reply.
#pragma once

#include <string>

namespace qzapp {

struct QzPort {
    std::string port; // the library's port name
    int baud = 9600;
};

// Reads a qz: URI; false for another scheme, an empty port, a bad or unknown query.
bool parseQzUri(const std::string &uri, QzPort &out);

// Registers the scheme with PAPPL (after PAPPL's own schemes).
void addQzScheme();

} // namespace qzapp
