#include "window/status_controller.h"

#include "io/comm_port.h"
#include "io/output_dispatcher.h"
#include "io/status_back.h"
#include "window/form1.h"
#include "io/session_state.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

StatusController::StatusController(Form1 &form, SessionState &session, OutputDispatcher &dispatcher, SerialPortComponent &port,
                                   QObject *parent)
    : QObject(parent), m_form(form), m_session(session), m_dispatcher(dispatcher), m_port(port) {
    connect(m_form.cmdASBON, &QPushButton::clicked, this, &StatusController::switchAsbOn);
    connect(m_form.cmdASBOFF, &QPushButton::clicked, this, &StatusController::switchAsbOff);
    connect(&m_port, &SerialPortComponent::OnComm, this, &StatusController::onComm);
}

void StatusController::switchAsbOn() {
    m_session.portName = m_form.Combo1->currentText();
    QByteArray job = statusback::asbOnJob();
    m_dispatcher.send(job, m_form.jobTarget(), 1);
    QCoreApplication::processEvents();
}

void StatusController::switchAsbOff() {
    m_session.portName = m_form.Combo1->currentText();
    QByteArray job = statusback::asbOffJob();
    m_dispatcher.send(job, m_form.jobTarget(), 1);
}

void StatusController::onComm() {
    const int code = m_port.commEvent();
    if (code == SerialPortComponent::EvReceive)
        receive();
    const QString text = statusback::serialEventText(code, m_port.ctsHolding(), m_port.dsrHolding());
    if (!text.isEmpty()) {
        m_form.Label2->setText(text);
        QCoreApplication::processEvents();
    }
}

// The chunk joins rxBuffer as soon as it is read: letting events run while it is listed may
// handle the next chunk in between, and that one must land behind it, so the drawer state is
// always decoded from the first byte of the status block.
void StatusController::receive() {
    const QByteArray chunk = m_port.input();
    m_session.rxBuffer += chunk;
    appendToHistory(statusback::hexText(chunk) + QStringLiteral("\r\n"));
    QCoreApplication::processEvents();
    if (m_port.inBufferCount() == 0)
        decodeReceived();
}

void StatusController::decodeReceived() {
    const auto state = statusback::decodeDrawerState(m_session.rxBuffer);
    m_session.rxBuffer.clear();
    if (!state)
        return; // nothing received since the last decoding: the drawer state stays as shown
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
