#pragma once
// The "CR / Status Back" tab's live part: ASB ON / ASB OFF, and the status bytes the printer
// sends on the serial port or the TCP/IP connection: reassembled into status blocks, listed
// in txtCRstatus one line per block and decoded into the drawer state in lblCRstatus. Serial
// line events go to the status line Label2. While ASB is on, the serial port it was switched
// on for stays open and listening.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class Form1;
class OutputDispatcher;
class PortController;
class SerialPortComponent;
struct SessionState;
class TcpClient;

class StatusController : public QObject {
    Q_OBJECT
public:
    StatusController(Form1 &form, SessionState &session, OutputDispatcher &dispatcher, PortController &ports,
                     SerialPortComponent &port, TcpClient &tcp, QObject *parent = nullptr);

    void switchAsbOn();
    void switchAsbOff();
    void onComm();
    // Status bytes from either channel.
    void receive(const QByteArray &bytes);

signals:
    // Emitted each time a status block is decoded into a drawer state.
    void drawerStateShown(const QString &caption);

private:
    void listPartialBlock();
    void appendToHistory(const QString &text);
    void showDrawerState(const QByteArray &block);

    Form1 &m_form;
    SessionState &m_session;
    OutputDispatcher &m_dispatcher;
    PortController &m_ports;
    SerialPortComponent &m_port;
    QTimer m_partialWait; // the first bytes of a block wait this long for the rest
};
