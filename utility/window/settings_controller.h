#pragma once
// Start-up and the settings controls: the window load handler, the port list (which port
// controls are shown), the baud list (serial line settings on leaving it), the model list
// (code page list and receipt preview), the font and dots options, the code page list's
// coupling to the Japanese character set, and EXIT.
#include <QObject>
#include <QString>

class Form1;
struct SessionState;
class PortController;
class ReceiptController;
class SerialPortComponent;

class SettingsController : public QObject {
    Q_OBJECT
public:
    SettingsController(Form1 &form, SessionState &session, SerialPortComponent &comm, PortController &ports,
                       ReceiptController &receipts, QObject *parent = nullptr);

    // The window load handler; runs once, before the window is shown.
    void load();

    // Refills the code page list for a model text and selects its first entry.
    void buildCodePageList(const QString &model);

    void onPortPicked();
    void onBaudLostFocus();
    void onModelPicked();
    void onModelValidate();
    void onCodePagePicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Form1 &m_form;
    SessionState &m_session;
    SerialPortComponent &m_comm;
    PortController &m_ports;
    ReceiptController &m_receipts;
};
