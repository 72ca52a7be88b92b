// qz-printer-app: an IPP Everywhere printer application for ESC/POS receipt printers, on
// PAPPL's main loop (server, add, delete, devices, drivers, submit, jobs, status, options,
// shutdown, ...). The server listens on localhost unless told otherwise, keeps its printers in
// a state file, and needs neither an avahi daemon nor TLS.
#include "client_args.h"
#include "driver.h"
#include "qz_device.h"
#include "server_client.h"

#include <pappl/pappl.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kVersion = "1.0.0";
constexpr const char *kBaseName = "qz-printer-app";

bool gServer = false; // running the server subcommand (the system callback then listens)

// Whether an avahi daemon answers on its socket: PAPPL 1.3.1 stops the whole program when it
// browses for network printers without one.
bool avahiRunning() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/run/avahi-daemon/socket");
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

pappl_devtype_t listableDevices() {
    return avahiRunning() ? pappl_devtype_t(PAPPL_DEVTYPE_ALL) : pappl_devtype_t(PAPPL_DEVTYPE_ALL & ~PAPPL_DEVTYPE_DNS_SD);
}

// The page that adds a printer browses for network printers: without avahi it is replaced by a
// page that says how to add one.
bool addPrinterPage(pappl_client_t *client, void *) {
    if (!papplClientHTMLAuthorize(client))
        return true;
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0))
        return false;
    papplClientHTMLHeader(client, "Add Printer", 0);
    papplClientHTMLPuts(client,
                        "<div class=\"content\"><div class=\"row\"><div class=\"col-12\"><h1 class=\"title\">Add "
                        "Printer</h1>\n<p>Looking for network printers needs the avahi daemon, which is not running. "
                        "Add a printer from a shell instead:</p>\n<pre>qz-printer-app add -d NAME -v DEVICE-URI -m "
                        "DRIVER</pre>\n<p>DEVICE-URI: socket://HOST:9100, usb://..., or qz:COM1?baud=19200 and "
                        "qz:/dev/ttyUSB0?baud=115200 for serial ports, qz:LPT1 for a parallel port. DRIVER: "
                        "escpos_58mm, escpos_80mm or escpos_80mm_512.</p></div></div></div>\n");
    papplClientHTMLFooter(client);
    return true;
}

bool printDevice(const char *info, const char *uri, const char *id, void *data) {
    if (data)
        std::printf("%s\n    %s\n    %s\n", uri, info, id);
    else
        std::printf("%s\n", uri);
    return false;
}

void deviceError(const char *message, void *) {
    std::fprintf(stderr, "%s: %s\n", kBaseName, message);
}

int listDevices(bool verbose) {
    papplDeviceList(listableDevices(), printDevice, verbose ? &verbose : nullptr, deviceError, nullptr);
    return 0;
}

const char *option(int n, cups_option_t *options, const char *name) {
    return cupsGetOption(name, n, options);
}

std::string defaultPath(const char *suffix) {
    const char *home = std::getenv("HOME");
    if (home && *home && ::access(home, W_OK) == 0) {
        const std::string config = std::string(home) + "/.config";
        if (::access(config.c_str(), X_OK) == 0 || ::mkdir(config.c_str(), 0700) == 0)
            return config + "/" + kBaseName + suffix;
    }
    return std::string(papplGetTempDir()) + "/" + kBaseName + std::to_string(::getuid()) + suffix;
}

pappl_loglevel_t logLevel(const char *value) {
    if (!value)
        return PAPPL_LOGLEVEL_WARN;
    const std::string v = value;
    if (v == "fatal")
        return PAPPL_LOGLEVEL_FATAL;
    if (v == "error")
        return PAPPL_LOGLEVEL_ERROR;
    if (v == "info")
        return PAPPL_LOGLEVEL_INFO;
    if (v == "debug")
        return PAPPL_LOGLEVEL_DEBUG;
    return PAPPL_LOGLEVEL_WARN;
}

pappl_soptions_t serverOptions(const char *value) {
    pappl_soptions_t o = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
    if (!value)
        return o;
    const std::string list = std::string(",") + value + ",";
    const auto has = [&](const char *word) { return list.find(std::string(",") + word + ",") != std::string::npos; };
    if (has("none"))
        o = PAPPL_SOPTIONS_NONE;
    if (has("no-web-interface"))
        o &= ~pappl_soptions_t(PAPPL_SOPTIONS_WEB_INTERFACE);
    if (has("web-log"))
        o |= PAPPL_SOPTIONS_WEB_LOG;
    if (has("web-security"))
        o |= PAPPL_SOPTIONS_WEB_SECURITY;
    if (has("web-remote"))
        o |= PAPPL_SOPTIONS_WEB_REMOTE;
    if (has("raw-socket"))
        o |= PAPPL_SOPTIONS_RAW_SOCKET;
    if (has("no-tls"))
        o |= PAPPL_SOPTIONS_NO_TLS;
    return o;
}

bool tick(pappl_system_t *, void *);

// The system: PAPPL's option names, plus state-file; localhost unless listen-hostname says
// otherwise; the drivers, the picture filters and raw ESC/POS detection.
pappl_system_t *makeSystem(int n, cups_option_t *options, void *) {
    static std::string stateFile, spool;
    const char *port = option(n, options, "server-port");
    int portNumber = 0;
    if (port) {
        char *end = nullptr;
        const long p = std::strtol(port, &end, 10);
        if (*end || p < 0 || p > 65535) {
            std::fprintf(stderr, "%s: Bad 'server-port' value.\n", kBaseName);
            return nullptr;
        }
        portNumber = int(p);
    }
    spool = option(n, options, "spool-directory") ? option(n, options, "spool-directory") : defaultPath(".d");
    stateFile = option(n, options, "state-file") ? option(n, options, "state-file") : defaultPath(".state");
    pappl_system_t *system =
        papplSystemCreate(serverOptions(option(n, options, "server-options")), kBaseName, portNumber, "_print,_universal",
                          spool.c_str(), option(n, options, "log-file"), logLevel(option(n, options, "log-level")),
                          option(n, options, "auth-service"), false);
    if (!system)
        return nullptr;
    if (const char *group = option(n, options, "admin-group"))
        papplSystemSetAdminGroup(system, group);
    if (const char *host = option(n, options, "server-hostname"))
        papplSystemSetHostName(system, host);

    int count = 0;
    pappl_pr_driver_t *drivers = qzapp::driverList(count);
    papplSystemSetPrinterDrivers(system, count, drivers, nullptr, qzapp::printerCreated, qzapp::driverCallback,
                                 nullptr);
    papplSystemSetMIMECallback(system, qzapp::detectFormat, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", "application/vnd.escpos", qzapp::pictureFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", "application/vnd.escpos", qzapp::pictureFilter, nullptr);
    pappl_version_t version{};
    std::snprintf(version.name, sizeof version.name, "%s", kBaseName);
    std::snprintf(version.sversion, sizeof version.sversion, "%s", kVersion);
    version.version[0] = 1;
    papplSystemSetVersions(system, 1, &version);
    papplSystemSetFooterHTML(system, "QZ receipt printer application");

    if (gServer) {
        // localhost unless told; "*" is every address.
        const char *listen = option(n, options, "listen-hostname");
        if (!listen)
            listen = "localhost";
        if (!papplSystemAddListeners(system, std::strcmp(listen, "*") == 0 ? nullptr : listen)) {
            std::fprintf(stderr, "%s: Cannot listen on %s port %d.\n", kBaseName, listen, portNumber);
            papplSystemDelete(system);
            return nullptr;
        }
        if (!avahiRunning())
            papplSystemAddResourceCallback(system, "/addprinter", "text/html", addPrinterPage, nullptr);
        papplSystemAddTimerCallback(system, time(nullptr), 1, tick, nullptr);
        papplSystemLoadState(system, stateFile.c_str());
        papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                                   const_cast<char *>(stateFile.c_str()));
    }
    return system;
}

// PAPPL's main loop sleeps up to 30 s between looks at a shutdown request; a timer each second
// wakes it, so that `shutdown` ends the server within a second or two.
//
// The first tick also puts a handler in front of PAPPL's SIGTERM and SIGINT handlers (installed
// when the server starts), so that a job waiting for paper ends at once instead of holding the
// shutdown for PAPPL's 60 seconds. The timer starts at the current time, so that first tick runs
// in the main loop's first turn, right after PAPPL installs its handlers: a start of 0 put it a
// second later, and a SIGTERM in that second reached PAPPL alone, which then waited the full
// 60 seconds for a job waiting for paper.
struct sigaction gPreviousTerm, gPreviousInt;

void onStopSignal(int sig) {
    qzapp::serverStopping();
    const struct sigaction &previous = sig == SIGTERM ? gPreviousTerm : gPreviousInt;
    if (previous.sa_flags & SA_SIGINFO)
        return;
    if (previous.sa_handler == SIG_DFL) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    } else if (previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
    }
}

bool tick(pappl_system_t *, void *) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &gPreviousTerm);
        sigaction(SIGINT, &action, &gPreviousInt);
    }
    return true;
}

bool stopListing(const char *, const char *, const char *, void *) {
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const qzapp::ClientCall call = qzapp::readClientCall(args);
    gServer = call.subcommand == "server";

    // PAPPL adds its own device schemes on the first device call; a scheme added before that
    // would hide them, so they are listed (for no device type) first.
    papplDeviceList(0, stopListing, nullptr, nullptr, nullptr);
    qzapp::addQzScheme();

    if (call.subcommand == "devices") {
        bool verbose = false;
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            verbose = verbose || (args[i] == "-o" && args[i + 1].find("verbose") != std::string::npos);
        return listDevices(verbose);
    }
    if (call.serverPort && !call.hasPrinterUri && (call.subcommand != "status" || call.printer.empty())) {
        cups_option_t *options = nullptr;
        int n = 0;
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-o")
                n = cupsParseOptions(args[++i].c_str(), n, &options);
        const int rc = qzapp::runServerClient(kBaseName, call.subcommand, *call.serverPort, call.printer, n, options);
        cupsFreeOptions(n, options);
        if (rc >= 0)
            return rc;
    }
    std::vector<std::string> rewritten = qzapp::withServerPort(args);
    std::vector<char *> argvOut{argv[0]};
    for (std::string &a : rewritten)
        argvOut.push_back(a.data());
    argvOut.push_back(nullptr);

    int count = 0;
    pappl_pr_driver_t *drivers = qzapp::driverList(count);
    return papplMainloop(int(argvOut.size() - 1), argvOut.data(), kVersion, nullptr, count, drivers, nullptr,
                         qzapp::driverCallback, nullptr, nullptr, makeSystem, nullptr, nullptr);
}
