/*
 * Sends a few administrative IPP requests to a server on localhost over a single connection.
 * runServerClient turns away subcommands it does not handle, connects, runs the matching branch
 * and closes the connection. Printer subcommands go through printerRequest, which for a modify
 * first fetches the printer's attributes so that addDefault can choose a value type for each
 * option. Success is read from cupsLastError, which reflects the latest request, so it has to be
 * checked before another one is made.
 */
#include "server_client.h"

#include <cups/cups.h>

#include "client_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qzapp {
namespace {

// The caller owns the request until it passes it to cupsDoRequest, which frees it. The URI follows
// the charset and language that ippNewRequest puts first, as IPP wants the target right after
// them.
ipp_t *systemRequest(ipp_op_t op, int port) {
    ipp_t *request = ippNewRequest(op);
    const std::string uri = "ipp://localhost:" + std::to_string(port) + "/ipp/system";
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

std::string printerUri(int port, const std::string &printer) {
    return "ipp://localhost:" + std::to_string(port) + "/ipp/print/" + resourceName(printer);
}

// Adds one printer default to a Set-Printer-Attributes request, typed by its -supported value.
void addDefault(ipp_t *request, ipp_t *supported, const std::string &name, const char *value) {
    // The option cut becomes cut-default, is stripped back to cut and looked up as cut-supported;
    // printer-darkness-configured is looked up as printer-darkness-supported.
    const std::string attr = defaultName(name);
    std::string base = attr;
    // The size test comes first because the subtraction is unsigned and would wrap for a name
    // shorter than the suffix.
    for (const char *suffix : {"-default", "-configured"})
        if (base.size() > std::strlen(suffix) && base.compare(base.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            base.resize(base.size() - std::strlen(suffix));
    ipp_attribute_t *sup = ippFindAttribute(supported, (base + "-supported").c_str(), IPP_TAG_ZERO);
    // Without a -supported attribute the value is sent as text.
    const ipp_tag_t tag = sup ? ippGetValueTag(sup) : IPP_TAG_TEXT;
    char *end = nullptr;
    const long n = std::strtol(value, &end, 10);
    // A range in -supported describes the allowed values, while the default itself is one integer.
    // A value that is not wholly a number, such as 12x, adds nothing to the request.
    if (tag == IPP_TAG_INTEGER || tag == IPP_TAG_RANGE) {
        if (*value && !*end)
            ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, attr.c_str(), int(n));
    } else if (tag == IPP_TAG_ENUM) {
        // Enums may be given by number or by name: for print-quality, both 5 and high give 5. The
        // name lookup needs the base name without its suffix.
        const int e = *value && !*end ? int(n) : ippEnumValue(base.c_str(), value);
        ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, attr.c_str(), e);
    } else if (tag == IPP_TAG_BOOLEAN) {
        // Only the exact word true sets the attribute; other values, yes included, send false.
        ippAddBoolean(request, IPP_TAG_PRINTER, attr.c_str(), std::strcmp(value, "true") == 0);
    } else if (tag == IPP_TAG_KEYWORD) {
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, attr.c_str(), nullptr, value);
    } else {
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, attr.c_str(), nullptr, value);
    }
}

int printerRequest(const std::string &baseName, http_t *http, const std::string &subcommand, int port,
                   const std::string &printer, int numOptions, cups_option_t *options) {
    if (printer.empty()) {
        std::fprintf(stderr, "%s: Missing '-d PRINTER'.\n", baseName.c_str());
        return 1;
    }
    const std::string uri = printerUri(port, printer);
    const std::string resource = "/ipp/print/" + resourceName(printer);
    // Anything but pause and resume falls through to Set-Printer-Attributes; runServerClient lets
    // only modify get that far.
    const ipp_op_t op = subcommand == "pause"    ? IPP_OP_PAUSE_PRINTER
                        : subcommand == "resume" ? IPP_OP_RESUME_PRINTER
                                                 : IPP_OP_SET_PRINTER_ATTRIBUTES;
    ipp_t *request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (op == IPP_OP_SET_PRINTER_ATTRIBUTES) {
        // The types must be known before the first default is added, so this query runs while the
        // Set request is still being built.
        ipp_t *get = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(get, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ipp_t *supported = cupsDoRequest(http, get, resource.c_str());
        for (int i = 0; i < numOptions; ++i) {
            const std::string name = options[i].name;
            // These two are not passed on as defaults; otherwise server-port would be sent as
            // server-port-default.
            if (name == "server-port" || name == "printer-name")
                continue;
            addDefault(request, supported, name, options[i].value);
        }
        ippDelete(supported);
    }
    // cupsDoRequest frees the request, and the response is dropped at once because the outcome is
    // kept by cupsLastError.
    ippDelete(cupsDoRequest(http, request, resource.c_str()));
    // Only the plain OK status passes. A reply saying that attributes were ignored or substituted
    // is a different status and is reported as a failure.
    if (cupsLastError() != IPP_STATUS_OK) {
        std::fprintf(stderr, "%s: Unable to %s printer: %s\n", baseName.c_str(), subcommand.c_str(),
                     cupsLastErrorString());
        return 1;
    }
    return 0;
}

} // namespace

// The suffix must follow at least one character to count. Names already ending in one are returned
// as they are, then printer-... names and media-ready; the rest gain -default, so media becomes
// media-default.
std::string defaultName(const std::string &name) {
    for (const char *suffix : {"-default", "-configured"})
        if (name.size() > std::strlen(suffix) && name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            return name;
    if (name.rfind("printer-", 0) == 0 || name == "media-ready")
        return name; // printer-location, printer-organization, ...
    return name + "-default";
}

int runServerClient(const std::string &baseName, const std::string &subcommand, int port, const std::string &printer,
                    int numOptions, cups_option_t *options) {
    const bool forPrinter = subcommand == "modify" || subcommand == "pause" || subcommand == "resume";
    // Decided before connecting, so a subcommand that belongs elsewhere causes no network traffic.
    if (subcommand != "shutdown" && subcommand != "printers" && subcommand != "status" && !forPrinter)
        return -1;
    http_t *http = httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) {
        // For status, a server that is down is a valid answer and exits with 0; for the other
        // subcommands it is an error.
        if (subcommand == "status") {
            std::puts("Server is not running.");
            return 0;
        }
        std::fprintf(stderr, "%s: Server is not running on localhost:%d.\n", baseName.c_str(), port);
        return 1;
    }
    int rc = 0;
    if (forPrinter) {
        rc = printerRequest(baseName, http, subcommand, port, printer, numOptions, options);
    } else if (subcommand == "shutdown") {
        ippDelete(cupsDoRequest(http, systemRequest(IPP_OP_SHUTDOWN_ALL_PRINTERS, port), "/ipp/system"));
        if (cupsLastError() != IPP_STATUS_OK) {
            std::fprintf(stderr, "%s: Unable to shutdown server: %s\n", baseName.c_str(), cupsLastErrorString());
            rc = 1;
        }
    } else if (subcommand == "printers") {
        ipp_t *request = systemRequest(IPP_OP_GET_PRINTERS, port);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
        ipp_t *response = cupsDoRequest(http, request, "/ipp/system");
        // The reply repeats printer-name once per printer, and the response remembers the search
        // position, so each call moves on to the next printer.
        for (ipp_attribute_t *a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
             a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
            std::puts(ippGetString(a, 0, nullptr));
        ippDelete(response);
        rc = cupsLastError() == IPP_STATUS_OK ? 0 : 1;
    } else {
        ipp_t *request = systemRequest(IPP_OP_GET_SYSTEM_ATTRIBUTES, port);
        const char *const wanted[] = {"system-state", "system-state-reasons"};
        // The count 2 must match the length of wanted.
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
        ipp_t *response = cupsDoRequest(http, request, "/ipp/system");
        const int state = ippGetInteger(ippFindAttribute(response, "system-state", IPP_TAG_ENUM), 0);
        // Each reason brings its own leading comma, so none at all prints "Running, idle." and two
        // reasons a and b print "Running, idle, a, b."
        std::string reasons;
        if (ipp_attribute_t *a = ippFindAttribute(response, "system-state-reasons", IPP_TAG_KEYWORD))
            for (int i = 0; i < ippGetCount(a); ++i)
                if (std::string r = ippGetString(a, i, nullptr); r != "none")
                    reasons += ", " + r;
        std::printf("Running, %s%s.\n", state == IPP_PSTATE_PROCESSING ? "processing jobs" : state == IPP_PSTATE_STOPPED ? "stopped" : "idle",
                    reasons.c_str());
        ippDelete(response);
    }
    httpClose(http);
    return rc;
}

} // namespace qzapp
