#pragma once
// The output dispatcher: the only way a job reaches a port. It puts the code page and the
// international character set of the job's target in front of the job (ESC t cp, ESC R ic)
// and writes it to the target's port: "USB" through the printer library, "COMn" through the
// serial-port component framed by ESC = 1 / ESC = 2, "TCP/IP" on the connection opened with
// CONNECT, "LPTn" to the parallel device and "FILE" to the dump file. Whatever happens, the
// caption it changed is put back before it returns.
#include "io/job_target.h"

#include <QByteArray>
#include <QString>
#include <chrono>

class FailureTrap;
class IoView;
class PortController;
class PrinterLibrary;
class SerialPortComponent;
struct SessionState;
class TcpClient;

class OutputDispatcher {
public:
    // How a job ended; every outcome but Sent has been reported to the user.
    enum class Outcome {
        Sent,
        Refused, // nothing went out: a setting, the port or the connection was not usable
        Failed,  // the port took the job only partly or reported an error
    };

    OutputDispatcher(IoView &view, SessionState &session, FailureTrap &trap, PortController &ports,
                     SerialPortComponent &comm, TcpClient &tcp, PrinterLibrary &library);

    // Sends job to target; afterwards job holds what was sent (prefix included, "$" turned
    // into "\" for code page 1). sequence is only shown in the progress texts.
    Outcome dispatch(QByteArray &job, const JobTarget &target, int sequence = 1);
    // True when the job went out.
    bool send(QByteArray &job, const JobTarget &target, int sequence = 1) {
        return dispatch(job, target, sequence) == Outcome::Sent;
    }

    // A serial job may take twice its time on the line at the current baud rate plus this
    // slack to leave the output buffer before it is given up.
    void setDrainSlack(std::chrono::milliseconds slack) { m_drainSlack = slack; }
    std::chrono::milliseconds drainBound(qsizetype bytes) const;

private:
    bool prefixJob(QByteArray &job, const JobTarget &target);
    Outcome sendUsb(const QByteArray &job);
    Outcome sendSerial(const QByteArray &job, int sequence);
    Outcome sendTcp(const QByteArray &job, int sequence);
    Outcome sendFile(const QByteArray &job, int sequence);
    bool drainSerial(qsizetype bytes);

    IoView &m_view;
    SessionState &m_session;
    FailureTrap &m_trap;
    PortController &m_ports;
    SerialPortComponent &m_comm;
    TcpClient &m_tcp;
    PrinterLibrary &m_library;
    std::chrono::milliseconds m_drainSlack{5000};
    bool m_serialJobRunning = false; // a serial job is draining; nested serial jobs are refused
};
