#include "server_client.h"

#include <cups/cups.h>

#include <cstdio>
#include <ctime>

namespace qzapp {
namespace {

ipp_t *systemRequest(ipp_op_t op, int port) {
    ipp_t *request = ippNewRequest(op);
    const std::string uri = "ipp://localhost:" + std::to_string(port) + "/ipp/system";
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

} // namespace

int runServerClient(const std::string &baseName, const std::string &subcommand, int port) {
    if (subcommand != "shutdown" && subcommand != "printers" && subcommand != "status")
        return -1;
    http_t *http = httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) {
        if (subcommand == "status") {
            std::puts("Server is not running.");
            return 0;
        }
        std::fprintf(stderr, "%s: Server is not running on localhost:%d.\n", baseName.c_str(), port);
        return 1;
    }
    int rc = 0;
    if (subcommand == "shutdown") {
        ippDelete(cupsDoRequest(http, systemRequest(IPP_OP_SHUTDOWN_ALL_PRINTERS, port), "/ipp/system"));
        if (cupsLastError() != IPP_STATUS_OK) {
            std::fprintf(stderr, "%s: Unable to shutdown server: %s\n", baseName.c_str(), cupsLastErrorString());
            rc = 1;
        }
    } else if (subcommand == "printers") {
        ipp_t *request = systemRequest(IPP_OP_GET_PRINTERS, port);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
        ipp_t *response = cupsDoRequest(http, request, "/ipp/system");
        for (ipp_attribute_t *a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
             a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
            std::puts(ippGetString(a, 0, nullptr));
        ippDelete(response);
        rc = cupsLastError() == IPP_STATUS_OK ? 0 : 1;
    } else {
        ipp_t *request = systemRequest(IPP_OP_GET_SYSTEM_ATTRIBUTES, port);
        const char *const wanted[] = {"system-state", "system-state-reasons"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
        ipp_t *response = cupsDoRequest(http, request, "/ipp/system");
        const int state = ippGetInteger(ippFindAttribute(response, "system-state", IPP_TAG_ENUM), 0);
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
