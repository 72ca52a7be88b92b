// Client subcommands given `-o server-port=PORT` talk to the server on that port of localhost
// instead of the default local socket, so that several servers can run side by side. The
// arguments are rewritten before papplMainloop reads them: subcommands that take a printer URI
// get `-u ipp://localhost:PORT/ipp/print[/NAME]`; `shutdown`, `printers`, the server status,
// `modify`, `pause` and `resume` are sent by server_client.h instead.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qzapp {

struct ClientCall {
    std::string subcommand;          // empty: none named (a submit)
    std::optional<int> serverPort;   // from -o server-port=PORT
    std::string printer;             // -d NAME
    bool hasPrinterUri = false;      // -u given
};

// The name of a printer in its resource path, as the server makes it: blanks, control
// characters and / \ ' " ? # become one '_', none at the end.
std::string resourceName(const std::string &printer);

// What the command line asks for (args without the program name).
ClientCall readClientCall(const std::vector<std::string> &args);

// The arguments papplMainloop gets: unchanged unless a client subcommand that takes a printer
// URI names a server port and no URI.
std::vector<std::string> withServerPort(const std::vector<std::string> &args);

} // namespace qzapp
