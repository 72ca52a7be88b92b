#include "output_dispatcher.h"

#include "comm_port.h"
#include "failure_trap.h"
#include "messages.h"
#include "port_controller.h"
#include "printer_library.h"
#include "tcp_client.h"
#include "window/form1.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <cmath>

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

OutputDispatcher::OutputDispatcher(Form1 &form, FailureTrap &trap, PortController &ports,
                                   SerialPortComponent &comm, TcpClient &tcp, PrinterLibrary &library)
    : m_form(form), m_trap(trap), m_ports(ports), m_comm(comm), m_tcp(tcp), m_library(library) {}

bool OutputDispatcher::prefixJob(QByteArray &job) {
    const QString codePageText = m_form.comboCodePage->currentText();
    const QString charSetText = m_form.comboInterChars->currentText();
    const auto cp = byteSetting(codePageText.left(3));
    const auto ic = byteSetting(charSetText.left(2));
    if (!cp || !ic) {
        m_form.messages().show(
            !cp ? outOfByteRange(QStringLiteral("code page"), codePageText)
                : outOfByteRange(QStringLiteral("international character set"), charSetText));
        return false;
    }
    const char prefix[] = {27, 116, char(*cp), 27, 82, char(*ic)};
    job.prepend(prefix, sizeof prefix);
    if (*cp == 1)
        job.replace('$', '\\');
    return true;
}

bool OutputDispatcher::send(QByteArray &job, int sequence) {
    // A job started from a click handled while a serial job drains would close the port
    // under it and drop its unsent bytes.
    if (m_serialJobRunning && m_form.Combo1->currentText().startsWith(QLatin1String("COM"))) {
        m_form.messages().show(
            m_form.Combo1->currentText() +
            QStringLiteral(" is still sending the previous job. Please print again when it has "
                           "finished."));
        return false;
    }
    if (!prefixJob(job))
        return false;
    m_trap.setTrapping(true);
    const QString caption = m_form.windowTitle();
    m_form.portName = m_form.Combo1->currentText();
    const QString kind = m_form.portName.left(3);

    bool result = false;
    bool finished = false; // an early refusal returns at once, skipping the ending
    if (kind == QLatin1String("USB"))
        result = sendUsb(job);
    else if (kind == QLatin1String("COM"))
        result = sendSerial(job, sequence, finished);
    else if (kind == QLatin1String("TCP"))
        result = sendTcp(job, sequence, finished);
    else if (kind == QLatin1String("LPT") || kind == QLatin1String("FIL"))
        result = sendFile(job, sequence);
    if (finished)
        return result;

    if (m_trap.failed()) {
        m_form.messages().show(QStringLiteral("Printing error !!"));
        return false;
    }
    m_form.setWindowTitle(caption);
    return result;
}

bool OutputDispatcher::sendUsb(const QByteArray &job) {
    // The library serves one call at a time; an NV image definition may be running.
    if (m_library.busy()) {
        m_form.messages().show(QStringLiteral("The printer library is busy defining NV bit images. "
                                              "Please print again when it has finished."));
        m_trap.setTrapping(false);
        return false;
    }
    // The library's result code is not examined; a missing library or entry point is trapped.
    m_library.sendx(job, "usb", 9600, 0, int(job.size()), 0, 0);
    return true;
}

bool OutputDispatcher::sendSerial(const QByteArray &job, int sequence, bool &finished) {
    m_form.setWindowTitle(progressCaption(sequence));
    if (!m_ports.connectPort(m_form.portName, true))
        return false;
    finished = true;
    if (!m_comm.portOpen()) {
        m_form.messages().show(m_form.portName + QStringLiteral(" not opened, datas write error !!"));
        return false;
    }
    if (!m_comm.dsrHolding()) {
        m_form.messages().show(m_form.portName + QStringLiteral(" is BUSY, datas write error !!"));
        return false;
    }
    m_form.Label2->setText(QStringLiteral("Printing...") + QString::number(sequence));
    m_comm.setOutput(kSelectPrinter + job + kSelectDisplay);
    m_serialJobRunning = true;
    bool result = drainSerial(job.size() + 6);
    m_serialJobRunning = false;
    if (trappedFailureShown())
        result = false;
    m_trap.setTrapping(false);
    m_ports.connectPort(m_form.portName, false);
    finished = false;
    return result;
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
            m_form.messages().show(
                m_form.portName +
                QStringLiteral(" did not take the job within %1 seconds (printer off line or "
                               "not reading), datas write error !!")
                    .arg(std::ceil(bound.count() / 1000.0)));
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool OutputDispatcher::trappedFailureShown() {
    if (!m_trap.failed())
        return false;
    showFailureMessage(m_form.messages(), m_trap.failure());
    return true;
}

bool OutputDispatcher::sendTcp(const QByteArray &job, int sequence, bool &finished) {
    m_form.setWindowTitle(progressCaption(sequence));
    if (m_form.nowState.toInt() != TcpClient::Connected) {
        m_form.messages().show(QStringLiteral("Please connect before printing!!"));
        finished = true;
        return false;
    }
    m_form.Label2->setText(QStringLiteral("Printing...") + QString::number(sequence));
    m_tcp.sendData(job);
    QCoreApplication::processEvents();
    const bool result = !trappedFailureShown();
    m_trap.setTrapping(false);
    return result;
}

bool OutputDispatcher::sendFile(const QByteArray &job, int sequence) {
    const QString caption = m_form.windowTitle();
    m_form.setWindowTitle(QStringLiteral("RURAridodi Printing ") + m_form.portName + QStringLiteral("...") +
                          QString::number(sequence));
    m_ports.connectPort(m_form.portName, true);
    m_ports.writeFile(job);
    // Closing forgets a failure to open or write, so a missing device goes unreported.
    m_ports.connectPort(m_form.portName, false);
    m_form.Label2->setText(QString());
    m_form.setWindowTitle(caption);
    const bool result = !trappedFailureShown();
    m_trap.setTrapping(false);
    return result;
}
