/*
 * Turns button clicks into printer jobs and sends them through one dispatcher, reading the target
 * from the form at the moment of the click. Barcode builders take no input, the drawer job depends
 * only on its number, and page samples draw on the form, the session and the receipt controller.
 */
#include "window/device_test_controller.h"

#include "io/messages.h"
#include "io/output_dispatcher.h"
#include "jobs_qt/barcode_jobs.h"
#include "jobs_qt/drawer_jobs.h"
#include "jobs_qt/page_mode_jobs.h"
#include "window/form1.h"
#include "io/session_state.h"
#include "window/receipt_controller.h"

#include <QComboBox>
#include <QPushButton>

DeviceTestController::DeviceTestController(Form1 &form, SessionState &session, OutputDispatcher &dispatcher,
                                           ReceiptController &receipts, QObject *parent)
    : QObject(parent), m_form(form), m_session(session), m_dispatcher(dispatcher), m_receipts(receipts) {
    const std::pair<QPushButton *, QByteArray (*)()> pages[] = {
        {form.CmdBar1, &Barcode::code39Page}, {form.CmdBar2, &Barcode::code128Page},
        {form.CmdBar3, &Barcode::code93Page}, {form.CmdBar4, &Barcode::ean13Page},
        {form.cmdBAR_QR, &Barcode::qrJob},    {form.cmdBAR_PDF417, &Barcode::pdf417Job},
    };
    // The init-capture copies the function pointer into the lambda, so it outlives the local
    // table. The job itself is built on each click, not here.
    for (const auto &[button, build] : pages)
        connect(button, &QPushButton::clicked, this, [this, build = build] { printBarcodePage(build()); });
    // Capturing index by value gives each button its own number: CmdPageMode[1] passes 1 however
    // far the loop has run.
    for (int index = 0; index < int(form.CmdPageMode.size()); ++index)
        connect(form.CmdPageMode[index], &QPushButton::clicked, this,
                [this, index] { printPageMode(index); });
    connect(form.CmdCR1, &QPushButton::clicked, this, [this] { kickDrawer(1); });
    connect(form.CmdCR2, &QPushButton::clicked, this, [this] { kickDrawer(2); });
}

void DeviceTestController::printBarcodePage(QByteArray job) {
    if (!m_dispatcher.send(job, m_form.jobTarget(), 1))
        m_form.messages().show(QStringLiteral("Output error!!"));
}

void DeviceTestController::printPageMode(int index) {
    m_session.portName = m_form.Combo1->currentText();
    const PageMode::Input in{m_form.Combo3->currentText(), m_session.Pi, m_session.CPL, m_receipts.previewJobText(),
                             m_receipts.now()};
    // The builder may return no job, in which case nothing is sent.
    if (std::optional<QByteArray> job = PageMode::job(index, in))
        m_dispatcher.send(*job, m_form.jobTarget(), 1);
}

// Drawer 1 comes from CmdCR1; the virtual printer test expects its job to arrive as a kick on pin
// 2, 200 ms on and 200 ms off.
void DeviceTestController::kickDrawer(int drawer) {
    m_session.portName = m_form.Combo1->currentText();
    QByteArray job = Drawer::kickJob(drawer);
    m_dispatcher.send(job, m_form.jobTarget(), 1);
}
