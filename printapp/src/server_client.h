// The client subcommands that PAPPL only sends to its default local socket, sent instead to the
// server on a given port of localhost: shutdown, printers, and the server's own status.
#pragma once

#include <string>

namespace qzapp {

// Runs `subcommand` against localhost:port; the exit status, or -1 when this subcommand is not
// one of these (papplMainloop then runs it).
int runServerClient(const std::string &baseName, const std::string &subcommand, int port);

} // namespace qzapp
