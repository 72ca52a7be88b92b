#pragma once
// The window's side of the port connections: CONNECT / Disconnect, Timer1 and the connection
// status display txtSTATUS, the TCP address pushed to the port controller as it is typed,
// and the window's unload handler that closes the current port.
#include <QObject>

class Form1;
class PortController;
struct SessionState;

class ConnectionController : public QObject {
    Q_OBJECT
public:
    ConnectionController(Form1 &form, SessionState &session, PortController &ports,
                         QObject *parent = nullptr);

    // CONNECT / Disconnect.
    void onConnectClicked();
    // Shows a TCP state in txtSTATUS.
    void showState(int state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pushEndpoint();

    Form1 &m_form;
    SessionState &m_session;
    PortController &m_ports;
    bool m_connected = false; // the last CONNECT reached its state; the button offers Disconnect
};
