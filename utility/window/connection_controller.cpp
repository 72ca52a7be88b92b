/*
 * Links the form's connection controls to the port controller. Clicks, timer ticks and address
 * edits go into PortController, and its state returns through the stateShown signal to the status
 * box. The session's port name decides which port CONNECT and window closing act on.
 */
#include "window/connection_controller.h"

#include "io/port_controller.h"
#include "io/session_state.h"
#include "io/tcp_client.h"
#include "window/form1.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

struct StatusLook {
    // Points at string literals, so it stays valid after statusLook returns.
    const char *text;
    QColor colour;
};

StatusLook statusLook(int state) {
    switch (state) {
    case TcpClient::Closed:
        return {"Disconnect", QColor(255, 0, 0)};
    case TcpClient::Connecting:
        return {"Connecting...", QColor(0, 0, 0)};
    case TcpClient::Connected:
        return {"Connected", QColor(0, 0, 192)};
    default:
        return {"unknown", QColor(0, 0, 0)};
    }
}

} // namespace

ConnectionController::ConnectionController(Form1 &form, SessionState &session, PortController &ports,
                                           QObject *parent)
    : QObject(parent), m_form(form), m_session(session), m_ports(ports) {
    connect(m_form.cmdConnect, &QPushButton::clicked, this, &ConnectionController::onConnectClicked);
    connect(m_form.Timer1, &QTimer::timeout, &m_ports, &PortController::refreshStatus);
    connect(&m_ports, &PortController::stateShown, this, &ConnectionController::showState);
    // Polling follows the TCP connection: Form1 sets Timer1 to 1000 ms without starting it, so
    // refreshStatus runs about once a second between tcpOpened(true) and tcpOpened(false).
    connect(&m_ports, &PortController::tcpOpened, m_form.Timer1, [this](bool open) {
        if (open)
            m_form.Timer1->start();
        else
            m_form.Timer1->stop();
    });
    connect(m_form.txtIP, &QLineEdit::textChanged, this, &ConnectionController::pushEndpoint);
    connect(m_form.txtListenPort, &QLineEdit::textChanged, this, &ConnectionController::pushEndpoint);
    // textChanged reports only later edits, so without this call the form's preset address would
    // not reach the port controller.
    pushEndpoint();
    m_form.installEventFilter(this);
}

void ConnectionController::pushEndpoint() {
    m_ports.setTcpEndpoint(m_form.tcpEndpoint());
}

// The window's unload handler: close the current port when the window closes.
bool ConnectionController::eventFilter(QObject *watched, QEvent *event) {
    // The close event is observed, not consumed: it still goes on to the base class, so the window
    // closes as usual.
    if (watched == &m_form && event->type() == QEvent::Close) {
        m_ports.releaseSerial();
        m_ports.connectPort(m_session.portName, false);
    }
    return QObject::eventFilter(watched, event);
}

void ConnectionController::showState(int state) {
    const StatusLook look = statusLook(state);
    m_form.txtSTATUS->setText(QLatin1String(look.text));
    // Starts from the box's current palette so that only the text colour changes and the grey
    // background from Form1 stays.
    QPalette palette = m_form.txtSTATUS->palette();
    palette.setColor(QPalette::Text, look.colour);
    m_form.txtSTATUS->setPalette(palette);
}

void ConnectionController::onConnectClicked() {
    // A click asks for the opposite of m_connected, which changes only on success. After a failed
    // CONNECT it stays false, the caption stays too, and the next click tries to open again.
    const bool opening = !m_connected;
    const bool reached = bool(m_ports.connectPort(m_session.portName, opening));
    QCoreApplication::processEvents();
    m_ports.refreshStatus();
    if (reached) {
        m_connected = opening;
        m_form.cmdConnect->setText(opening ? QStringLiteral("Disconnect") : QStringLiteral("CONNECT"));
    }
}
