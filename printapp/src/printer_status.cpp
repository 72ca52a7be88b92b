#include "printer_status.h"

namespace qzapp {
namespace {

bool bit(const std::optional<std::uint8_t> &b, int n) {
    return b && (*b >> n & 1);
}

bool paperEnd(const StatusBytes &s) {
    return bit(s.offline, 5) || bit(s.paper, 5) || bit(s.paper, 6);
}

std::optional<std::uint8_t> ask(pappl_device_t *device, std::uint8_t n) {
    const std::uint8_t query[] = {0x10, 0x04, n};
    if (papplDeviceWrite(device, query, sizeof query) != ssize_t(sizeof query))
        return std::nullopt;
    papplDeviceFlush(device);
    std::uint8_t reply = 0;
    if (papplDeviceRead(device, &reply, 1) != 1)
        return std::nullopt;
    return reply;
}

} // namespace

pappl_preason_t reasonsOf(const StatusBytes &s) {
    if (!s.printer)
        return PAPPL_PREASON_OFFLINE;
    pappl_preason_t r = PAPPL_PREASON_NONE;
    // DLE EOT 4: bits 2-3 paper near end, bits 5-6 paper end; DLE EOT 2 bit 5: stopped at paper end.
    if (paperEnd(s))
        r |= PAPPL_PREASON_MEDIA_EMPTY;
    else if (bit(s.paper, 2) || bit(s.paper, 3))
        r |= PAPPL_PREASON_MEDIA_LOW;
    if (bit(s.offline, 2))
        r |= PAPPL_PREASON_COVER_OPEN;
    if (bit(s.offline, 6))
        r |= PAPPL_PREASON_OTHER;
    // DLE EOT 1 bit 3: off line; cover open, paper end and errors take a printer off line too.
    if (bit(s.printer, 3) && r == PAPPL_PREASON_NONE)
        r |= PAPPL_PREASON_OFFLINE;
    return r;
}

bool mustWait(const StatusBytes &s) {
    return s.printer && (paperEnd(s) || bit(s.offline, 2));
}

StatusBytes queryStatus(pappl_device_t *device) {
    StatusBytes s;
    // Each unanswered query costs the device's whole read time (10 s for a network printer), so
    // the first one unanswered ends the round.
    s.printer = ask(device, 1);
    if (s.printer)
        s.offline = ask(device, 2);
    if (s.offline)
        s.paper = ask(device, 4);
    return s;
}

} // namespace qzapp
