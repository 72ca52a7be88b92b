#pragma once
// The utility's I/O services in one place: the failure trap, the serial-port component
// MSComm1, the TCP client Winsock1, the printer library binding, the port controller
// (connect routine and TCP state) and the output dispatcher. They see the user only through
// an IoView and keep their state in the SessionState they are given.
#include "io/comm_port.h"
#include "io/failure_trap.h"
#include "io/io_view.h"
#include "io/output_dispatcher.h"
#include "io/port_controller.h"
#include "io/printer_library.h"
#include "io/session_state.h"
#include "io/tcp_client.h"

#include <memory>

class IoServices {
public:
    // libraryFolder: where libQZ4100.so is loaded from; empty means the program's own folder.
    // serialPort: the serial-port component to use; nullptr means the real CommPort.
    IoServices(IoView &view, SessionState &session, const QString &libraryFolder = {},
               std::unique_ptr<SerialPortComponent> serialPort = nullptr);
    ~IoServices();

    FailureTrap &failureTrap() { return m_trap; }
    SerialPortComponent &MSComm1() { return *m_comm; }
    TcpClient &Winsock1() { return m_tcp; }
    PrinterLibrary &library() { return m_library; }
    PortController &ports() { return m_ports; }
    OutputDispatcher &dispatcher() { return m_dispatcher; }

private:
    FailureTrap m_trap;
    std::unique_ptr<SerialPortComponent> m_comm;
    TcpClient m_tcp;
    PrinterLibrary m_library;
    PortController m_ports;
    OutputDispatcher m_dispatcher;
};
