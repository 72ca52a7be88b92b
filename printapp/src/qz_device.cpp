/*
 * Feeds PAPPL's device callbacks from an in-memory buffer, because each library call opens and
 * closes the port by itself. qzOpen parses the URI and hangs a QzDevice on the device; qzWrite
 * appends to its pending bytes and sends them once they reach kPiece. qzRead hands a short pending
 * command to qzQuery, and qzClose sends what is left before freeing the state.
 */
#include "qz_device.h"

#include "qz4100.h"

#include <pappl/pappl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qzapp {
namespace {

constexpr std::size_t kPiece = 65536;

struct QzDevice {
    QzPort port;
    std::vector<char> pending;
};

// pending is emptied before the result is looked at, so bytes of a failed send are not sent again
// in front of later ones.
bool sendPending(pappl_device_t *device, QzDevice *d) {
    if (d->pending.empty())
        return true;
    const int rc = sendx(d->pending.data(), d->port.port.c_str(), d->port.baud, 0, int(d->pending.size()), 0, 0,
                         nullptr);
    d->pending.clear();
    if (rc != QZ_SEND_OK) {
        papplDeviceError(device, "Writing to %s failed (library result %d).", d->port.port.c_str(), rc);
        return false;
    }
    return true;
}

// Only the URI is checked here. The port is first touched by a send or a query, so a wrong port
// name shows up there and not at open.
bool qzOpen(pappl_device_t *device, const char *uri, const char *) {
    auto *d = new QzDevice;
    if (!parseQzUri(uri, d->port)) {
        papplDeviceError(device, "Bad device URI '%s'.", uri);
        delete d;
        return false;
    }
    papplDeviceSetData(device, d);
    return true;
}

void qzClose(pappl_device_t *device) {
    auto *d = static_cast<QzDevice *>(papplDeviceGetData(device));
    if (!d)
        return;
    sendPending(device, d);
    delete d;
}

ssize_t qzWrite(pappl_device_t *device, const void *buffer, size_t bytes) {
    auto *d = static_cast<QzDevice *>(papplDeviceGetData(device));
    const char *b = static_cast<const char *>(buffer);
    d->pending.insert(d->pending.end(), b, b + bytes);
    // The size is tested after the append, so kPiece is a threshold and not a maximum: 60000
    // pending bytes plus 10000 go out as one piece of 70000.
    if (d->pending.size() >= kPiece && !sendPending(device, d))
        return -1;
    return ssize_t(bytes);
}

// A read answers the query written just before it: the bytes still pending go out with
// qzQuery, which reads the reply on the same opening of the port.
ssize_t qzRead(pappl_device_t *device, void *buffer, size_t bytes) {
    auto *d = static_cast<QzDevice *>(papplDeviceGetData(device));
    if (d->pending.empty() || d->pending.size() > QZ_QUERY_MAX_COMMAND) {
        if (!sendPending(device, d))
            return -1;
        return -1; // nothing was asked
    }
    std::int32_t got = 0;
    const int rc = qzQuery(d->pending.data(), int(d->pending.size()), d->port.port.c_str(), d->port.baud, 0, 1000,
                           static_cast<char *>(buffer), int(bytes), &got);
    d->pending.clear();
    return rc == QZ_QUERY_REPLIED ? ssize_t(got) : -1;
}

bool qzList(pappl_device_cb_t, void *, pappl_deverror_cb_t, void *) {
    return false; // ports are named by the user (qz:COM1?baud=...), not discovered
}

} // namespace

bool parseQzUri(const std::string &uri, QzPort &out) {
    if (uri.rfind("qz:", 0) != 0)
        return false;
    std::string rest = uri.substr(3);
    if (rest.rfind("//", 0) == 0)
        rest = rest.substr(2);
    const std::size_t q = rest.find('?');
    QzPort p;
    p.port = rest.substr(0, q);
    if (p.port.empty())
        return false;
    if (q != std::string::npos) {
        const std::string query = rest.substr(q + 1);
        if (query.rfind("baud=", 0) != 0)
            return false;
        const std::string v = query.substr(5);
        char *end = nullptr;
        const long baud = std::strtol(v.c_str(), &end, 10);
        // *end refuses trailing text such as 9600x, and a number too large for long comes back as
        // LONG_MAX, which the upper bound refuses.
        if (v.empty() || *end || baud < 1 || baud > 4000000)
            return false;
        p.baud = int(baud);
    }
    // out is written only here, so a refused URI leaves the caller's value as it was.
    out = p;
    return true;
}

void addQzScheme() {
    papplDeviceAddScheme("qz", PAPPL_DEVTYPE_CUSTOM_LOCAL, qzList, qzOpen, qzClose, qzRead, qzWrite, nullptr, nullptr);
}

} // namespace qzapp
