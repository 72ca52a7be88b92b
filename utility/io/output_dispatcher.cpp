#include "io/output_dispatcher.h"

#include "io/comm_port.h"
#include "io/failure_trap.h"
#include "io/io_view.h"
#include "io/port_controller.h"
#include "io/printer_library.h"
#include "io/session_state.h"
#include "io/tcp_client.h"
#include "jobs_qt/leading_number.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>
#include <cmath>
#include <optional>

namespace {

const QByteArray kSelectPrinter("\x1b\x3d\x01", 3); // ESC = 1
const QByteArray kSelectDisplay("\x1b\x3d\x02", 3); // ESC = 2

QString progressCaption(int sequence) {
    return QStringLiteral("RURAridodi Printing ...") + QString::number(sequence);
}

// Reads the number a list text begins with, rounded half to even; nullopt outside one byte.
std::optional<int> byteSetting(const QString &prefix) {
    const double value = std::nearbyint(leadingNumber(prefix));
    if (value < 0 || value > 255)
        return std::nullopt;
    return int(value);
}

QString outOfByteRange(const QString &what, const QString &text) {
    return QStringLiteral("The %1 \"%2\" cannot be sent: its number must lie between 0 and 255. Nothing was "
                          "printed.")
        .arg(what, text);
}

int baudOf(const QString &settings) {
    return qMax(1, int(leadingNumber(settings)));
}

} // namespace

OutputDispatcher::OutputDispatcher(IoView &view, SessionState &session, FailureTrap &trap,
                                   PortController &ports, SerialPortComponent &comm, TcpClient &tcp,
                                   PrinterLibrary &library)
    : m_view(view), m_session(session), m_trap(trap), m_ports(ports), m_comm(comm), m_tcp(tcp),
      m_library(library) {}

bool OutputDispatcher::prefixJob(QByteArray &job, const JobTarget &target) {
    const auto cp = byteSetting(target.codePage.left(3));
    const auto ic = byteSetting(target.charSet.left(2));
    if (!cp || !ic) {
        m_view.messages().show(
            !cp ? outOfByteRange(QStringLiteral("code page"), target.codePage)
                : outOfByteRange(QStringLiteral("international character set"), target.charSet));
        return false;
    }
    const char prefix[] = {27, 116, char(*cp), 27, 82, char(*ic)};
    job.prepend(prefix, sizeof prefix);
    if (*cp == 1)
        job.replace('$', '\\');
    return true;
}

OutputDispatcher::Outcome OutputDispatcher::dispatch(QByteArray &job, const JobTarget &target, int sequence) {
    // A job started from a click handled while a serial job drains would close the port
    // under it and drop its unsent bytes.
    if (m_serialJobRunning && target.port.startsWith(QLatin1String("COM"))) {
        m_view.messages().show(
            target.port + QStringLiteral(" is still sending the previous job. Please print again when it "
                                         "has finished."));
        return Outcome::Refused;
    }
    if (!prefixJob(job, target))
        return Outcome::Refused;
    const QString caption = m_view.caption();
    const auto restoreCaption = qScopeGuard([&] { m_view.setCaption(caption); });
    m_session.portName = target.port;
    const QString kind = target.port.left(3);
    if (kind == QLatin1String("USB"))
        return sendUsb(job);
    if (kind == QLatin1String("COM"))
        return sendSerial(job, sequence);
    if (kind == QLatin1String("TCP"))
        return sendTcp(job, sequence);
    if (kind == QLatin1String("LPT") || kind == QLatin1String("FIL"))
        return sendFile(job, sequence);
    return Outcome::Refused;
}

OutputDispatcher::Outcome OutputDispatcher::sendUsb(const QByteArray &job) {
    // The library serves one call at a time; an NV image definition may be running.
    if (m_library.busy()) {
        m_view.messages().show(QStringLiteral("The printer library is busy defining NV bit images. "
                                              "Please print again when it has finished."));
        return Outcome::Refused;
    }
    // The library's result code is not examined; a missing library or entry point is trapped.
    const FailureTrap::Scope scope(m_trap);
    m_library.sendx(job, "usb", 9600, 0, int(job.size()), 0, 0);
    if (scope.failed()) {
        m_view.messages().show(QStringLiteral("Printing error !!"));
        return Outcome::Failed;
    }
    return Outcome::Sent;
}

OutputDispatcher::Outcome OutputDispatcher::sendSerial(const QByteArray &job, int sequence) {
    const QString port = m_session.portName;
    m_view.setCaption(progressCaption(sequence));
    // The port automatic status back keeps open is used as it is; a job on another serial
    // port ends that hold (opening it closes the held port anyway).
    const bool reuse = m_ports.heldOpen(port);
    if (!reuse && !m_ports.holds(port))
        m_ports.releaseSerial();
    if (!reuse && !m_ports.connectPort(port, true))
        return Outcome::Refused; // the connect routine has said why
    if (!m_comm.portOpen()) {
        m_view.messages().show(port + QStringLiteral(" not opened, datas write error !!"));
        return Outcome::Refused;
    }
    if (!m_comm.dsrHolding()) {
        m_view.messages().show(port + QStringLiteral(" is BUSY, datas write error !!"));
        return Outcome::Refused;
    }
    m_view.setStatusLine(QStringLiteral("Printing...") + QString::number(sequence));
    bool sent = true;
    {
        const FailureTrap::Scope scope(m_trap);
        m_comm.setOutput(kSelectPrinter + job + kSelectDisplay);
        m_serialJobRunning = true;
        sent = drainSerial(job.size() + 6);
        m_serialJobRunning = false;
        if (scope.failed()) {
            showFailureMessage(m_view.messages(), scope.failure());
            sent = false;
        }
    }
    if (!m_ports.holds(port))
        m_ports.connectPort(port, false);
    return sent ? Outcome::Sent : Outcome::Failed;
}

std::chrono::milliseconds OutputDispatcher::drainBound(qsizetype bytes) const {
    // Ten bit times per byte (start, eight data, stop), counted twice for slack.
    const double lineMs = double(bytes) * 10.0 * 1000.0 / baudOf(m_comm.settings());
    return std::chrono::milliseconds(qint64(2.0 * lineMs)) + m_drainSlack;
}

// Lets pending events run (serial events among them) until the output buffer is empty, at
// most drainBound(); a printer that takes nothing is given up with a message.
bool OutputDispatcher::drainSerial(qsizetype bytes) {
    const auto bound = drainBound(bytes);
    const QDeadlineTimer deadline(bound);
    QTimer tick; // wakes the wait even when no other event arrives
    tick.start(5);
    QCoreApplication::processEvents();
    while (m_comm.portOpen() && m_comm.outBufferCount() > 0) {
        if (deadline.hasExpired()) {
            m_view.messages().show(
                m_session.portName +
                QStringLiteral(" did not take the job within %1 seconds (printer off line or "
                               "not reading), datas write error !!")
                    .arg(std::ceil(bound.count() / 1000.0)));
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

OutputDispatcher::Outcome OutputDispatcher::sendTcp(const QByteArray &job, int sequence) {
    m_view.setCaption(progressCaption(sequence));
    if (m_session.nowState.toInt() != TcpClient::Connected) {
        m_view.messages().show(QStringLiteral("Please connect before printing!!"));
        return Outcome::Refused;
    }
    m_view.setStatusLine(QStringLiteral("Printing...") + QString::number(sequence));
    const FailureTrap::Scope scope(m_trap);
    m_tcp.sendData(job);
    QCoreApplication::processEvents();
    if (scope.failed()) {
        showFailureMessage(m_view.messages(), scope.failure());
        return Outcome::Failed;
    }
    return Outcome::Sent;
}

// A device or dump file that cannot be opened or written is reported with the port and the
// system's reason; nothing is printed then, or only part of the job.
OutputDispatcher::Outcome OutputDispatcher::sendFile(const QByteArray &job, int sequence) {
    const QString port = m_session.portName;
    m_view.setCaption(QStringLiteral("RURAridodi Printing ") + port + QStringLiteral("...") +
                      QString::number(sequence));
    std::optional<Failure> failure = m_ports.connectPort(port, true).failure;
    if (!failure) {
        const FailureTrap::Scope scope(m_trap);
        m_ports.writeFile(job);
        failure = scope.recorded();
    }
    m_ports.connectPort(port, false);
    m_view.setStatusLine(QString());
    if (failure) {
        m_view.messages().show(port + QStringLiteral(" did not take the job: ") + failure->description);
        return Outcome::Failed;
    }
    return Outcome::Sent;
}
