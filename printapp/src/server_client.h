// The client subcommands that PAPPL only sends to its default local socket, or sends wrongly to
// a printer URI, sent instead to the server on a given port of localhost: shutdown, printers,
// the server's own status, and modify, pause and resume of a printer (PAPPL 1.3.1 puts their
// printer-uri among the printer attributes, which the server refuses).
#pragma once

#include <cups/cups.h>

#include <string>

namespace qzapp {

// Runs `subcommand` against localhost:port; the exit status, or -1 when this subcommand is not
// one of these (papplMainloop then runs it).
int runServerClient(const std::string &baseName, const std::string &subcommand, int port, const std::string &printer,
                    int numOptions, cups_option_t *options);

// The attribute a `modify -o NAME=VALUE` sets: NAME-default, or NAME itself when it names a
// default or a configured value already (media-default, printer-darkness-configured,
// printer-location, ...).
std::string defaultName(const std::string &name);

} // namespace qzapp
