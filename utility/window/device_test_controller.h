#pragma once
// The device test buttons: barcode pages and 2D symbols ("Bar Code"), the page-mode samples
// ("Print Test") and the cash drawer kicks ("CR / Status Back"). Each handler builds its job
// and hands it to the output dispatcher once.
#include <QByteArray>
#include <QObject>

class Form1;
struct SessionState;
class OutputDispatcher;
class ReceiptController;

class DeviceTestController : public QObject {
    Q_OBJECT
public:
    DeviceTestController(Form1 &form, SessionState &session, OutputDispatcher &dispatcher, ReceiptController &receipts,
                         QObject *parent = nullptr);

    void printPageMode(int index);
    void kickDrawer(int drawer);

private:
    // Barcode pages and 2D symbols: a job that does not go out gets one "Output error!!".
    void printBarcodePage(QByteArray job);

    Form1 &m_form;
    SessionState &m_session;
    OutputDispatcher &m_dispatcher;
    ReceiptController &m_receipts;
};
