#pragma once
// QzBmp: the composition root of the utility. It creates the window, the services behind it
// (output dispatcher, printer library binding, serial and TCP components) and every
// controller, then runs the window's load handler once. main() shows its window; tests
// construct one with a recording MessageSink and, where the printer library matters, a
// folder to load it from in place of the program's own.
#include "io/io_services.h"
#include "io/session_state.h"
#include "nvimage/nv_image_controller.h"
#include "window/connection_controller.h"
#include "window/device_test_controller.h"
#include "window/form1.h"
#include "window/help_controller.h"
#include "window/receipt_controller.h"
#include "window/settings_controller.h"
#include "window/status_controller.h"

#include <QString>

#include <memory>

class MessageSink;

class QzBmp {
public:
    // messages: nullptr keeps the real message boxes. programFolder: where the printer library
    // and the help file are looked for; empty means the running program's own folder.
    // serialPort: a stand-in for the serial-port component MSComm1 (tests); nullptr means the
    // real one.
    explicit QzBmp(MessageSink *messages = nullptr, const QString &programFolder = {},
                   std::unique_ptr<SerialPortComponent> serialPort = nullptr);
    ~QzBmp();
    QzBmp(const QzBmp &) = delete;
    QzBmp &operator=(const QzBmp &) = delete;

    Form1 &form() { return *m_form; }
    SessionState &session() { return m_session; }
    const QString &programFolder() const { return m_programFolder; }

    HelpController &help() { return m_help; }
    ConnectionController &connection() { return m_connection; }
    IoServices &io() { return m_io; }
    OutputDispatcher &dispatcher() { return m_io.dispatcher(); }
    PortController &ports() { return m_io.ports(); }
    SerialPortComponent &MSComm1() { return m_io.MSComm1(); }
    TcpClient &Winsock1() { return m_io.Winsock1(); }
    PrinterLibrary &library() { return m_io.library(); }
    ReceiptController &receipts() { return m_receipts; }
    SettingsController &settings() { return m_settings; }
    DeviceTestController &deviceTests() { return m_deviceTests; }
    StatusController &statusBack() { return m_statusBack; }
    NvImageController &nvImages() { return m_nvImages; }

private:
    QString m_programFolder;
    SessionState m_session;
    // The window first: services and controllers below attach to its controls.
    std::unique_ptr<Form1> m_form;

    // ---- Services ----
    IoServices m_io;

    // ---- Controllers ----
    ConnectionController m_connection;
    HelpController m_help;
    ReceiptController m_receipts;
    SettingsController m_settings;
    DeviceTestController m_deviceTests;
    StatusController m_statusBack;
    NvImageController m_nvImages;
};
