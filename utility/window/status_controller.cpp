#include "window/status_controller.h"

#include "io/comm_port.h"
#include "io/output_dispatcher.h"
#include "io/port_controller.h"
#include "io/session_state.h"
#include "io/status_back.h"
#include "io/tcp_client.h"
#include "window/form1.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <utility>

StatusController::StatusController(Form1 &form, SessionState &session, OutputDispatcher &dispatcher,
                                   PortController &ports, SerialPortComponent &port, TcpClient &tcp,
                                   QObject *parent)
    : QObject(parent), m_form(form), m_session(session), m_dispatcher(dispatcher), m_ports(ports),
      m_port(port) {
    connect(m_form.cmdASBON, &QPushButton::clicked, this, &StatusController::switchAsbOn);
    connect(m_form.cmdASBOFF, &QPushButton::clicked, this, &StatusController::switchAsbOff);
    connect(&m_port, &SerialPortComponent::OnComm, this, &StatusController::onComm);
    connect(&tcp, &TcpClient::received, this, &StatusController::receive);
    m_partialWait.setSingleShot(true);
    m_partialWait.setInterval(statusback::partialBlockWaitMs);
    connect(&m_partialWait, &QTimer::timeout, this, &StatusController::listPartialBlock);
}

// On a serial port the port stays open after the job, so the printer's status blocks, which
// come after it, are heard.
void StatusController::switchAsbOn() {
    const JobTarget target = m_form.jobTarget();
    m_session.portName = target.port;
    const bool serial = target.port.startsWith(QLatin1String("COM"));
    if (serial)
        m_ports.holdSerialOpen(target.port);
    QByteArray job = statusback::asbOnJob();
    if (!m_dispatcher.send(job, target, 1) && serial)
        m_ports.releaseSerial();
    QCoreApplication::processEvents();
}

void StatusController::switchAsbOff() {
    const JobTarget target = m_form.jobTarget();
    m_session.portName = target.port;
    QByteArray job = statusback::asbOffJob();
    m_dispatcher.send(job, target, 1);
    m_ports.releaseSerial();
}

void StatusController::onComm() {
    const int code = m_port.commEvent();
    if (code == SerialPortComponent::EvReceive)
        receive(m_port.input());
    const QString text = statusback::serialEventText(code, m_port.ctsHolding(), m_port.dsrHolding());
    if (!text.isEmpty()) {
        m_form.Label2->setText(text);
        QCoreApplication::processEvents();
    }
}

// Each complete block is listed as one line and decoded once, whatever pieces it came in;
// the bytes of a block still incomplete wait in rxBuffer.
void StatusController::receive(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return;
    const QList<statusback::StatusPiece> pieces = statusback::frameStatus(m_session.rxBuffer, bytes);
    if (m_session.rxBuffer.isEmpty())
        m_partialWait.stop();
    else
        m_partialWait.start();
    for (const statusback::StatusPiece &piece : pieces) {
        appendToHistory(statusback::hexText(piece.bytes) + QStringLiteral("\r\n"));
        if (piece.block)
            showDrawerState(piece.bytes);
    }
}

// The rest of a block never came: what arrived is listed on its own, not decoded.
void StatusController::listPartialBlock() {
    if (m_session.rxBuffer.isEmpty())
        return;
    appendToHistory(statusback::hexText(std::exchange(m_session.rxBuffer, {})) + QStringLiteral("\r\n"));
}

void StatusController::showDrawerState(const QByteArray &block) {
    const auto state = statusback::decodeDrawerState(block);
    if (!state)
        return;
    m_form.lblCRstatus->setText(state->caption);
    QPalette palette = m_form.lblCRstatus->palette();
    palette.setColor(QPalette::Window, state->background);
    m_form.lblCRstatus->setPalette(palette);
    m_form.lblCRstatus->setAutoFillBackground(true);
    emit drawerStateShown(state->caption);
}

// The box shows CR LF line ends as line breaks; its text is counted with CR LF, as appended.
void StatusController::appendToHistory(const QString &text) {
    QPlainTextEdit &box = *m_form.txtCRstatus;
    QString content = box.toPlainText();
    content.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (content.size() >= statusback::historyLimit) {
        statusback::appendHistory(content, text);
        box.setPlainText(content);
    } else {
        box.moveCursor(QTextCursor::End);
        box.insertPlainText(text);
    }
    box.moveCursor(QTextCursor::End);
}
