#pragma once
// The connect routine that opens and closes the selected port (serial port, parallel device,
// dump file or TCP connection) and the TCP state behind the connection status display. The
// window shows what it reports (stateShown) and pushes the TCP address in (setTcpEndpoint).
#include "io/failure_trap.h"
#include "io/io_view.h"
#include "io/job_target.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class SerialPortComponent;
struct SessionState;
class TcpClient;

// The device behind a parallel port name, by the kit's port-name rule (qzcommon/port_names.h).
QString parallelDevicePath(const QString &portName);
// The dump file of the "FILE" port: QZ_Dump.Txt in the user's home folder.
QString dumpFilePath();

// What the connect routine achieved. reached is false only when a serial port did not reach
// the wanted state (a message has been shown then); failure is the last failure the routine
// trapped (a file or device that did not open, a refused connection attempt).
struct ConnectResult {
    bool reached = true;
    std::optional<Failure> failure;
    explicit operator bool() const { return reached; }
};

class PortController : public QObject {
    Q_OBJECT
public:
    PortController(IoView &view, SessionState &session, FailureTrap &trap, SerialPortComponent &comm,
                   TcpClient &tcp, QObject *parent = nullptr);
    ~PortController() override;

    // The connect routine.
    ConnectResult connectPort(const QString &portName, bool open);
    // The address the TCP connection is opened to.
    void setTcpEndpoint(const TcpEndpoint &endpoint) { m_endpoint = endpoint; }
    // While automatic status back is on, the serial port it was switched on for stays open
    // between jobs and listens: jobs on that port reuse it.
    void holdSerialOpen(const QString &portName) { m_heldSerial = portName; }
    bool holds(const QString &portName) const { return !m_heldSerial.isEmpty() && m_heldSerial == portName; }
    // The held port is open right now.
    bool heldOpen(const QString &portName) const;
    // Ends the hold and closes the held port.
    void releaseSerial();

    // Reads the TCP state; when it differs from session.nowState, keeps it and emits stateShown.
    void refreshStatus();

    // File number 1: the parallel device or dump file open for output, -1 when none.
    bool fileOpen() const { return m_file >= 0; }
    // Writes the whole job; a device that takes nothing for stallLimit() is given up (a
    // recorded failure) instead of freezing the window.
    void writeFile(const QByteArray &bytes);
    void setStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }
    std::chrono::milliseconds stallLimit() const { return m_stallLimit; }

signals:
    // The TCP state the connection status display is to show.
    void stateShown(int state);
    // The TCP connection was asked to open (true) or closed (false): the display's timer follows.
    void tcpOpened(bool open);

private:
    bool connectSerial(const QString &portName, bool open);
    void openFile(const QString &path, bool createOrTruncate);
    void closeFile();
    void connectTcp(bool open);

    IoView &m_view;
    SessionState &m_session;
    FailureTrap &m_trap;
    SerialPortComponent &m_comm;
    TcpClient &m_tcp;
    TcpEndpoint m_endpoint;
    QString m_heldSerial;
    int m_file = -1;
    std::chrono::milliseconds m_stallLimit{10000};
};
