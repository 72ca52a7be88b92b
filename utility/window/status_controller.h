#pragma once
// The "CR / Status Back" tab's live part: ASB ON / ASB OFF, and the serial event handler that
// lists received status bytes in txtCRstatus, shows the drawer state in lblCRstatus and the
// serial line's events in the status line Label2.
#include <QObject>
#include <QString>

class Form1;
struct SessionState;
class OutputDispatcher;
class SerialPortComponent;

class StatusController : public QObject {
    Q_OBJECT
public:
    StatusController(Form1 &form, SessionState &session, OutputDispatcher &dispatcher, SerialPortComponent &port,
                     QObject *parent = nullptr);

    void switchAsbOn();
    void switchAsbOff();
    void onComm();

signals:
    // Emitted each time the received status bytes are decoded into a drawer state.
    void drawerStateShown(const QString &caption);

private:
    void receive();
    void appendToHistory(const QString &text);
    void decodeReceived();

    Form1 &m_form;
    SessionState &m_session;
    OutputDispatcher &m_dispatcher;
    SerialPortComponent &m_port;
};
