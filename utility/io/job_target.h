#pragma once
// Plain values the window hands to the I/O layer instead of letting it read widgets.
#include <QString>

// Where a job goes and the character settings put in front of it: the texts of the port,
// code page and international character set lists as the user sees them.
struct JobTarget {
    QString port;     // "COM2", "TCP/IP", "USB", "LPT1", "FILE", or a typed text
    QString codePage; // e.g. "17 - 866 Cyrillic"; the number before the dash is sent
    QString charSet;  // e.g. "0 - U.S.A."
};

// The printer's TCP/IP address as typed: the host and the port text (not yet checked).
struct TcpEndpoint {
    QString host;
    QString portText;
};
