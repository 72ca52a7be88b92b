#pragma once
// The window's I/O services in one place: the failure trap, the serial-port component
// MSComm1, the TCP client Winsock1, the printer library binding, the port controller
// (connect routine, CONNECT, Timer1, status display, unload) and the output dispatcher.
#include "comm_port.h"
#include "failure_trap.h"
#include "output_dispatcher.h"
#include "port_controller.h"
#include "printer_library.h"
#include "tcp_client.h"

#include <memory>

class Form1;

class IoServices {
public:
    // libraryFolder: where libQZ4100.so is loaded from; empty means the program's own folder.
    // serialPort: the serial-port component to use; nullptr means the real CommPort.
    IoServices(Form1 &form, const QString &libraryFolder = {},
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
