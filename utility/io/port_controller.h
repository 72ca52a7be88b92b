#pragma once
// The port connections behind the window: the connect routine that opens and closes the
// selected port (serial port, parallel device, dump file or TCP connection), the CONNECT
// button, Timer1 and the connection status display, and the window's unload handler.
#include <QObject>
#include <QString>
#include <chrono>

class FailureTrap;
class Form1;
class SerialPortComponent;
class TcpClient;

// The device behind a parallel port name: LPTn is QZ_LPTn if set, else /dev/lp{n-1}.
QString parallelDevicePath(const QString &portName);
// The dump file of the "FILE" port: QZ_Dump.Txt in the user's home folder.
QString dumpFilePath();
// The number a text begins with, read the way the port and list texts are read: leading
// blanks skipped, an optional sign, digits and a decimal part; no number gives 0.
double leadingNumber(const QString &text);

class PortController : public QObject {
    Q_OBJECT
public:
    PortController(Form1 &form, FailureTrap &trap, SerialPortComponent &comm, TcpClient &tcp,
                   QObject *parent = nullptr);
    ~PortController() override;

    // The connect routine: false only when the serial port did not reach the wanted state.
    bool connectPort(const QString &portName, bool open);
    // The connection status display: shows the TCP state in txtSTATUS, keeps nowState.
    void refreshStatus();
    // CONNECT / Disconnect.
    void onConnectClicked();

    // File number 1: the parallel device or dump file open for output, -1 when none.
    bool fileOpen() const { return m_file >= 0; }
    // Writes the whole job; a device that takes nothing for stallLimit() is given up (a
    // recorded failure) instead of freezing the window.
    void writeFile(const QByteArray &bytes);
    void setStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }
    std::chrono::milliseconds stallLimit() const { return m_stallLimit; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool connectSerial(const QString &portName, bool open);
    void openFile(const QString &path, bool createOrTruncate);
    void closeFile();
    void connectTcp(bool open);

    Form1 &m_form;
    FailureTrap &m_trap;
    SerialPortComponent &m_comm;
    TcpClient &m_tcp;
    int m_file = -1;
    std::chrono::milliseconds m_stallLimit{10000};
};
