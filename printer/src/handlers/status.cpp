// Status and identity: real-time status, the status bytes a host asks for or is sent at each
// change (GS a), the printer's identity (GS I), its parameters (GS g) and the drawer kick.
#include "handlers.h"

#include <algorithm>

namespace vp::handlers {

namespace {

// ESC v, GS r 1: paper near end in bits 0-1, paper end in bits 2-3.
std::uint8_t paperSensorByte(const PrinterStatus &s) {
    // A roll that has run out is past its near end too.
    return std::uint8_t((s.paperNearEnd || s.paperEnd ? 0x03 : 0) | (s.paperEnd ? 0x0c : 0));
}
// ESC u, GS r 2: 0 while the drawer is open.
std::uint8_t drawerByte(const PrinterStatus &s) {
    return std::uint8_t(s.drawerOpen ? 0 : 1);
}

void kick(Machine &m, int pin, int onMs, int offMs) {
    m.events.emit("drawer_kick", {{"pin", (long long)pin},
                                  {"on_ms", (long long)onMs},
                                  {"off_ms", (long long)offMs},
                                  {"offset", (long long)m.cmdStart}});
}

// "_" text NUL, as GS I 65..68 answer.
std::vector<std::uint8_t> textReply(const std::string &text) {
    std::vector<std::uint8_t> out(text.size() + 2, 0);
    out[0] = 0x5f;
    std::copy(text.begin(), text.end(), out.begin() + 1);
    return out;
}

} // namespace

std::uint8_t realTimeStatus(const PrinterStatus &s, int n) {
    const bool stopped = s.offline || s.coverOpen || s.paperEnd;
    switch (n) {
    case 1: // printer: drawer connector pin high (closed), offline
        return std::uint8_t(0x12 | (s.drawerOpen ? 0 : 0x04) | (stopped ? 0x08 : 0));
    case 2: // offline cause: cover, paper end stop, error
        return std::uint8_t(0x12 | (s.coverOpen ? 0x04 : 0) | (s.paperEnd ? 0x20 : 0) |
                            (s.coverOpen || s.paperEnd ? 0x40 : 0));
    case 3: // errors: none are simulated
        return 0x12;
    default: // paper roll sensor
        return std::uint8_t(0x12 | (s.paperNearEnd || s.paperEnd ? 0x0c : 0) | (s.paperEnd ? 0x60 : 0));
    }
}

void realTimeStatusRequest(Machine &m, const Frame &f) {
    const int n = f.p[2];
    if (n >= 1 && n <= 4)
        m.reply({realTimeStatus(m.state.status, n)});
    else
        m.ignored(f.row.name, n);
}

// DLE DC4 1 m t: a pulse on pin 2 (m 0) or 5 (m 1), t * 100 ms on and off.
void realTimePulse(Machine &m, const Frame &f) {
    const int pin = f.p[3], t = f.p[4];
    if ((pin != 0 && pin != 1) || t < 1 || t > 8)
        m.ignored(f.row.name, pin != 0 && pin != 1 ? pin : t);
    else
        kick(m, pin == 0 ? 2 : 5, t * 100, t * 100);
}

// ESC p m t1 t2: a pulse on pin 2 (m 0) or 5 (m 1), t1 * 2 ms on, t2 * 2 ms off.
void drawerPulse(Machine &m, const Frame &f) {
    const int pin = digitParam(f.p[2], 1);
    if (pin < 0)
        m.ignored(f.row.name, f.p[2]);
    else
        kick(m, pin == 0 ? 2 : 5, f.p[3] * 2, f.p[4] * 2);
}

void drawerStatus(Machine &m, const Frame &) {
    m.reply({drawerByte(m.state.status)});
}

void paperSensorStatus(Machine &m, const Frame &) {
    m.reply({paperSensorByte(m.state.status)});
}

void statusRequest(Machine &m, const Frame &f) {
    const int n = digitParam(f.p[2], 2);
    if (n == 1)
        m.reply({paperSensorByte(m.state.status)});
    else if (n == 2)
        m.reply({drawerByte(m.state.status)});
    else
        m.ignored(f.row.name, f.p[2]);
}

// GS a n: automatic status back on (any bit) or off; switched on, the status is sent at once.
void statusBack(Machine &m, const Frame &f) {
    m.state.asb = f.p[2];
    if (m.state.asb)
        m.reply(m.statusBackBytes());
}

void identity(Machine &m, const Frame &f) {
    const PrinterIdentity &id = m.config.identity;
    switch (f.p[2]) {
    case 1:
    case 49:
        m.reply({std::uint8_t(id.modelId)});
        break;
    case 2:
    case 50:
        m.reply({std::uint8_t(id.typeId)});
        break;
    case 3:
    case 51:
        m.reply({std::uint8_t(id.versionId)});
        break;
    case 65:
        m.reply(textReply(id.firmware));
        break;
    case 66:
        m.reply(textReply(id.maker));
        break;
    case 67:
        m.reply(textReply(id.model));
        break;
    case 68:
        m.reply(textReply(id.serial));
        break;
    default:
        m.ignored(f.row.name, f.p[2]);
    }
}

// GS g 4 n: the value of parameter n and a NUL.
void readParameter(Machine &m, const Frame &f) {
    const std::string &value = m.state.parameters[f.p[3]];
    std::vector<std::uint8_t> out(value.begin(), value.end());
    out.push_back(0);
    m.reply(out);
}

// GS g 8 n value: the value is the printable bytes that follow at once, at most `limit` (as the
// library appends them). It ends at the first other byte, which is read as what follows, or at
// the end of the job; bytes split from it by the pieces the input came in still belong to it.
Extent writeParameterSize(const Command &row, const Machine &, const std::uint8_t *p, std::size_t n, bool atEnd) {
    if (n < 4)
        return Extent::more(4);
    std::size_t i = 4;
    while (i < n && i < 4 + row.limit && p[i] >= 0x20 && p[i] < 0x7f)
        ++i;
    if (i == n && i < 4 + row.limit && !atEnd)
        return Extent::more(n + 1);
    return Extent::whole(i);
}

void writeParameter(Machine &m, const Frame &f) {
    std::string &value = m.state.parameters[f.p[3]];
    value.assign(reinterpret_cast<const char *>(f.p + 4), f.size - 4);
    m.events.emit("parameter",
                  {{"number", (long long)f.p[3]}, {"value", value}, {"offset", (long long)m.cmdStart}});
}

} // namespace vp::handlers
