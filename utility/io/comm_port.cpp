/*
 * Drives a serial line through a termios descriptor without blocking the Qt event loop. Opening
 * the port sets the line up and then creates two socket notifiers and a timer, which feed the
 * read, write and polling methods until the port is closed. Output waits in one byte queue that is
 * written as far as the driver takes it; input gathers in another until the caller fetches it.
 * Received data, modem line changes and line errors end in one signal, with the event code stored
 * just before it is emitted. A descriptor of -1 means closed, and the methods test for it because
 * a signal handler may close the port.
 */
#include "io/comm_port.h"

#include "io/failure_trap.h"
#include "qzcommon/baud_rates.h"
#include "qzcommon/port_names.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kSource = QStringLiteral("CommPort");

// The rates the printer library's serial path accepts as well.
speed_t speedFor(int baud) {
    // Zero and negative rates stop here, before the unsigned cast could turn them into huge ones;
    // parse() takes B0 as a refusal.
    return baud > 0 ? qz::common::baud::codeOf(std::uint32_t(baud)) : B0;
}

// Reads errno, so call it before another system call can overwrite the reason.
QString systemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// All or nothing: out is written after all four fields have passed, so a refused text leaves the
// caller's settings alone. Blanks and capitals are tolerated: "9600, N,8,1" gives 9600, 'n', 8, 1.
bool LineSettings::parse(const QString &text, LineSettings &out) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    bool ok = false;
    LineSettings s;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || speedFor(s.baud) == B0)
        return false;
    const QString parity = parts[1].trimmed().toLower();
    // The length test matters because contains() alone would also accept an empty field or a run
    // such as "ne".
    if (parity.size() != 1 || !QStringLiteral("neoms").contains(parity))
        return false;
    s.parity = parity.at(0).toLatin1();
    s.dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8)
        return false;
    s.stopBits = parts[3].trimmed().toInt(&ok);
    if (!ok || (s.stopBits != 1 && s.stopBits != 2))
        return false;
    out = s;
    return true;
}

CommPort::CommPort(FailureTrap &trap, QObject *parent) : SerialPortComponent(parent), m_trap(trap) {
    LineSettings::parse(m_settingsText, m_settings);
}

CommPort::~CommPort() {
    close();
}

QString CommPort::devicePath(int number) {
    return QString::fromLocal8Bit(qz::common::devicePathFor("COM" + std::to_string(number)));
}

void CommPort::fail(int number, const QString &description) {
    m_trap.raise(number, kSource, description);
}

void CommPort::setCommPort(int number) {
    if (portOpen())
        return fail(FailureNumber::CommPortChangeWhileOpen,
                    QStringLiteral("The port number cannot change while the port is open"));
    if (number < 1 || number > 255)
        return fail(FailureNumber::CommPortInvalid, QStringLiteral("Invalid port number (COM1 to COM255)"));
    m_commPort = number;
}

void CommPort::setSettings(const QString &settings) {
    LineSettings parsed;
    if (!LineSettings::parse(settings, parsed))
        return fail(FailureNumber::CommSettingsInvalid,
                    QStringLiteral("Invalid settings \"%1\" (expected e.g. \"9600,n,8,1\")").arg(settings));
    // The text is kept as given, for settings() to return, beside its parsed form; an open port
    // takes the new values at once.
    m_settings = parsed;
    m_settingsText = settings;
    if (portOpen())
        applySettings();
}

void CommPort::setPortOpen(bool open) {
    // The parameter hides the method of the same name, hence this->. Asking for the state the port
    // is already in does nothing.
    if (open && !portOpen())
        this->open();
    else if (!open && portOpen())
        close();
}

void CommPort::open() {
    const QByteArray path = devicePath(m_commPort).toLocal8Bit();
    // O_NONBLOCK keeps open() from waiting for a carrier and lets reads and writes return EAGAIN;
    // O_NOCTTY keeps the device from becoming the controlling terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY)
            return fail(FailureNumber::CommInUse, QStringLiteral("The port is in use by another program"));
        return fail(FailureNumber::CommOpenFailed, QStringLiteral("The port could not be opened: %1: %2")
                                                       .arg(QString::fromLocal8Bit(path), systemReason()));
    }
    // TIOCEXCL makes later opens of the device by ordinary processes fail with EBUSY, the case
    // told apart above.
    if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0) {
        // The reason is taken before ::close(), which may change errno.
        const QString reason = isatty(fd) ? systemReason() : QStringLiteral("not a serial device");
        ::close(fd);
        return fail(
            FailureNumber::CommOpenFailed,
            QStringLiteral("The port could not be opened: %1: %2").arg(QString::fromLocal8Bit(path), reason));
    }
    // applySettings() works on m_fd, so it is set first and put back to -1 on failure.
    m_fd = fd;
    if (!applySettings()) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // Drops bytes that the driver took in before these settings applied.
    tcflush(m_fd, TCIOFLUSH);
    m_out.clear();
    m_in.clear();
    // The starting point for pollLines(): levels already present at opening are not reported as
    // changes.
    m_lastModemBits = modemBits();
    m_counters = errorCounts();

    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &CommPort::readAvailable);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    // Off while nothing is queued, since a port ready for output would otherwise wake the event
    // loop continuously.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &CommPort::writePending);
    m_poll = new QTimer(this);
    m_poll->setInterval(PollIntervalMs);
    connect(m_poll, &QTimer::timeout, this, &CommPort::pollLines);
    m_poll->start();
}

void CommPort::close() {
    if (m_fd < 0)
        return;
    // The notifiers may be the very objects whose signal is being handled: retire them later.
    for (QSocketNotifier *notifier : {m_readNotifier, m_writeNotifier}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_poll->stop();
    m_poll->deleteLater();
    m_readNotifier = m_writeNotifier = nullptr;
    m_poll = nullptr;
    // Bytes still queued (a job given up) are dropped: closing must not wait for a printer
    // that takes nothing. A drained port is closed as it is, so nothing in flight is lost.
    if (outBufferCount() > 0)
        tcflush(m_fd, TCOFLUSH);
    ::close(m_fd);
    m_fd = -1;
    // m_in is left alone, so input() can still fetch what arrived before closing; the next open()
    // clears it.
    m_out.clear();
}

bool CommPort::applySettings() {
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0) {
        fail(FailureNumber::CommOpenFailed,
             QStringLiteral("The port could not be set up: %1").arg(systemReason()));
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // The flags come from the device's present state, so old size, parity, stop and flow control
    // bits must go before new ones are set.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // Relies on parse() keeping dataBits within 5 to 8: 8 - 5 = 3 picks CS8.
    tio.c_cflag |= sizes[m_settings.dataBits - 5];
    switch (m_settings.parity) {
    case 'e':
        tio.c_cflag |= PARENB;
        break;
    case 'o':
        tio.c_cflag |= PARENB | PARODD;
        break;
    case 'm':
        // With CMSPAR the parity bit is constant: PARODD set makes it 1 (mark), clear makes it 0
        // (space).
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 's':
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (m_settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    // cfmakeraw() clears IXON but not the other two; with all off, XON and XOFF bytes pass as
    // plain data.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // VMIN 1: on the non-blocking descriptor a read with nothing waiting then fails with
    // EAGAIN; with VMIN 0 it returns 0, which reads like a hang-up and stops the listening.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speedFor(m_settings.baud));
    cfsetospeed(&tio, speedFor(m_settings.baud));
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        fail(FailureNumber::CommOpenFailed,
             QStringLiteral("The line settings could not be applied: %1").arg(systemReason()));
        return false;
    }
    return true;
}

void CommPort::setOutput(const QByteArray &bytes) {
    if (!portOpen())
        return fail(FailureNumber::CommNotOpen, QStringLiteral("The port is not open"));
    m_out.append(bytes);
    writePending();
}

// Runs from setOutput(), the write notifier and the poll timer. If 10000 bytes are queued and the
// driver takes 4096, the loop tries the other 5904; on EAGAIN they stay queued and the notifier is
// switched on.
void CommPort::writePending() {
    while (m_fd >= 0 && !m_out.isEmpty()) {
        const ssize_t n = ::write(m_fd, m_out.constData(), size_t(m_out.size()));
        if (n > 0) {
            m_out.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            fail(FailureNumber::CommWriteFailed,
                 QStringLiteral("Writing to the port failed: %1").arg(systemReason()));
            // The rest is given up, otherwise the notifier would keep retrying a failing write.
            m_out.clear();
        }
        break;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_out.isEmpty());
}

int CommPort::outBufferCount() const {
    int queued = 0;
    if (m_fd >= 0 && ioctl(m_fd, TIOCOUTQ, &queued) != 0)
        queued = 0;
    // Counts both stages: 300 bytes in m_out and 200 in the driver give 500.
    return int(m_out.size()) + queued;
}

QByteArray CommPort::input() {
    QByteArray bytes;
    bytes.swap(m_in);
    return bytes;
}

// Reads until the driver is empty, then raises a single EvReceive: 10000 waiting bytes may take
// three reads but give one event.
void CommPort::readAvailable() {
    char chunk[4096];
    bool received = false;
    while (m_fd >= 0) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            m_in.append(chunk, n);
            received = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN) {
            // The other end is gone (a pseudo-terminal whose master closed reports EIO): stop
            // listening instead of spinning on a descriptor that is always readable.
            if (m_readNotifier)
                m_readNotifier->setEnabled(false);
        }
        break;
    }
    if (received)
        raiseEvent(EvReceive);
}

int CommPort::modemBits() const {
    int bits = 0;
    // -1 stays distinct from 0, which means that the lines exist and are all low.
    if (m_fd < 0 || ioctl(m_fd, TIOCMGET, &bits) != 0)
        return -1;
    return bits;
}

// A device without modem lines (a pseudo-terminal, a three-wire adapter) cannot tell us that
// the printer is busy, so its lines read as held high.
bool CommPort::ctsHolding() const {
    const int bits = modemBits();
    return bits < 0 || (bits & TIOCM_CTS);
}

bool CommPort::dsrHolding() const {
    const int bits = modemBits();
    return bits < 0 || (bits & TIOCM_DSR);
}

// Codes tell that a line changed, not which way: CTS falling and CTS rising both give EvCTS, and
// ctsHolding() tells the level.
QList<int> CommPort::lineEvents(int before, int after) {
    QList<int> events;
    if (before < 0 || after < 0)
        return events;
    const int changed = before ^ after;
    const std::pair<int, int> lines[] = {
        {TIOCM_CTS, EvCTS}, {TIOCM_DSR, EvDSR}, {TIOCM_CD, EvCD}, {TIOCM_RI, EvRing}};
    for (const auto &[mask, code] : lines)
        if (changed & mask)
            events << code;
    return events;
}

// Compares for difference, not size, so a counter that wraps still counts; ten framing errors
// between two looks give one EvFrame.
QList<int> CommPort::errorEvents(const LineErrorCounts &before, const LineErrorCounts &after) {
    QList<int> events;
    const std::pair<bool, int> errors[] = {{after.brk != before.brk, EvBreak},
                                           {after.frame != before.frame, EvFrame},
                                           {after.overrun != before.overrun, EvOverrun},
                                           {after.bufOverrun != before.bufOverrun, EvRxOverflow},
                                           {after.parity != before.parity, EvParity}};
    for (const auto &[happened, code] : errors)
        if (happened)
            events << code;
    return events;
}

std::optional<LineErrorCounts> CommPort::errorCounts() const {
    serial_icounter_struct counters{};
    if (m_fd < 0 || ioctl(m_fd, TIOCGICOUNT, &counters) != 0)
        return std::nullopt;
    return LineErrorCounts{counters.brk, counters.frame, counters.overrun, counters.buf_overrun,
                           counters.parity};
}

void CommPort::pollLines() {
    if (m_fd < 0)
        return;
    if (!m_out.isEmpty())
        writePending();
    const int bits = modemBits();
    QList<int> events = lineEvents(m_lastModemBits, bits);
    // Stored before the events go out, so a look taken while a handler runs does not report the
    // same change again.
    m_lastModemBits = bits;
    // Without a count from open() there is nothing to compare with, and m_counters then stays
    // empty until the port is reopened.
    if (const auto counts = errorCounts(); counts && m_counters) {
        events += errorEvents(*m_counters, *counts);
        m_counters = counts;
    }
    // A handler may close the port; raiseEvent then stops reporting.
    for (const int code : events)
        raiseEvent(code);
}

void CommPort::raiseEvent(int code) {
    if (m_fd < 0)
        return;
    // Set before the signal so that a handler reading commEvent() finds the code of this event.
    m_event = code;
    emit OnComm();
}
