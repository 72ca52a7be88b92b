#pragma once
// The output dispatcher: the only way a job reaches a port. It puts the code page and the
// international character set in front of the job (ESC t cp, ESC R ic) and writes it to the
// port selected in Combo1: "USB" through the printer library, "COMn" through the serial-port
// component framed by ESC = 1 / ESC = 2, "TCP/IP" on the connection opened with CONNECT,
// "LPTn" to the parallel device and "FILE" to the dump file.
#include <QByteArray>
#include <QString>
#include <chrono>

class FailureTrap;
class Form1;
class PortController;
class PrinterLibrary;
class SerialPortComponent;
class TcpClient;

class OutputDispatcher {
public:
    OutputDispatcher(Form1 &form, FailureTrap &trap, PortController &ports, SerialPortComponent &comm,
                     TcpClient &tcp, PrinterLibrary &library);

    // Sends job; afterwards job holds what was sent (prefix included, "$" turned into "\" for
    // code page 1). sequence is only shown in the progress texts. True when the job went out.
    bool send(QByteArray &job, int sequence = 1);

    // A serial job may take twice its time on the line at the current baud rate plus this
    // slack to leave the output buffer before it is given up.
    void setDrainSlack(std::chrono::milliseconds slack) { m_drainSlack = slack; }
    std::chrono::milliseconds drainBound(qsizetype bytes) const;

private:
    bool prefixJob(QByteArray &job);
    bool sendUsb(const QByteArray &job);
    bool sendSerial(const QByteArray &job, int sequence, bool &finished);
    bool sendTcp(const QByteArray &job, int sequence, bool &finished);
    bool sendFile(const QByteArray &job, int sequence);
    bool drainSerial(qsizetype bytes);
    bool trappedFailureShown();

    Form1 &m_form;
    FailureTrap &m_trap;
    PortController &m_ports;
    SerialPortComponent &m_comm;
    TcpClient &m_tcp;
    PrinterLibrary &m_library;
    std::chrono::milliseconds m_drainSlack{5000};
    bool m_serialJobRunning = false; // a serial job is draining; nested serial jobs are refused
};
