/*
 * Turns a client command line that names a server port into one that also carries a printer URI on
 * localhost. withServerPort first has readClientCall pick the facts out of the arguments in one
 * pass from left to right, then decides whether a URI applies, and builds its last part with
 * resourceName. The work is done on strings alone: no connection is made, and the caller's list is
 * left as it was.
 */
#include "client_args.h"

#include <cstdlib>
#include <sstream>

namespace qzapp {
namespace {

const char *const kSubcommands[] = {"add",     "autoadd",  "cancel", "default", "delete", "devices",
                                    "drivers", "jobs",     "modify", "options", "pause",  "printers",
                                    "resume",  "server",   "shutdown", "status", "submit"};

// Subcommands whose PAPPL implementation connects to a printer URI given with -u.
// (modify, pause and resume are sent by server_client.cpp instead.)
const char *const kTakesUri[] = {"add", "cancel", "default", "delete", "jobs", "options", "status", "submit", ""};

// Options that take the next argument.
bool takesValue(const std::string &a) {
    return a == "-d" || a == "-h" || a == "-j" || a == "-m" || a == "-n" || a == "-o" || a == "-t" || a == "-u" ||
           a == "-v";
}

// One -o value can hold several words parted by blanks, such as "copies=2 server-port=8631". The
// first valid port wins; "server-port=80x" or a number outside 1 to 65535 is passed over and the
// search goes on.
std::optional<int> portIn(const std::string &options) {
    std::istringstream words(options);
    std::string word;
    while (words >> word) {
        if (word.rfind("server-port=", 0) != 0)
            continue;
        const std::string v = word.substr(12);
        char *end = nullptr;
        const long port = std::strtol(v.c_str(), &end, 10);
        if (!v.empty() && *end == 0 && port > 0 && port < 65536)
            return int(port);
    }
    return std::nullopt;
}

} // namespace

std::string resourceName(const std::string &printer) {
    std::string out;
    for (char c : printer) {
        // Without the cast, bytes of UTF-8 letters would be negative where char is signed, and
        // would count as control characters.
        const bool odd = static_cast<unsigned char>(c) <= ' ' || c == 0x7f || std::string("/\\'\"?#").find(c) != std::string::npos;
        const char put = odd ? '_' : c;
        // An underscore already in the name merges as well: "A / B" gives "A_B".
        if (put == '_' && !out.empty() && out.back() == '_')
            continue;
        out += put;
    }
    if (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}

ClientCall readClientCall(const std::vector<std::string> &args) {
    ClientCall call;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--")
            break;
        // The value is skipped with its option, so in "-d status" the word is a printer name and
        // not the subcommand.
        if (takesValue(a) && i + 1 < args.size()) {
            const std::string &v = args[++i];
            if (a == "-o") {
                if (auto p = portIn(v))
                    call.serverPort = p;
            } else if (a == "-d") {
                call.printer = v;
            } else if (a == "-u") {
                call.hasPrinterUri = true;
            }
            continue;
        }
        if (call.subcommand.empty())
            for (const char *s : kSubcommands)
                if (a == s)
                    call.subcommand = a;
    }
    return call;
}

std::vector<std::string> withServerPort(const std::vector<std::string> &args) {
    const ClientCall call = readClientCall(args);
    if (!call.serverPort || call.hasPrinterUri)
        return args;
    bool takesUri = false;
    for (const char *s : kTakesUri)
        takesUri = takesUri || call.subcommand == s;
    // The server's own status (no printer named) is not a printer URI's.
    if (!takesUri || (call.subcommand == "status" && call.printer.empty()))
        return args;
    std::string uri = "ipp://localhost:" + std::to_string(*call.serverPort) + "/ipp/print";
    if (!call.printer.empty())
        uri += "/" + resourceName(call.printer);
    // The URI goes in front, so that a "--" further on cannot end the options before it.
    std::vector<std::string> out = {"-u", uri};
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

} // namespace qzapp
