#include "window/settings_controller.h"

#include "io/comm_port.h"
#include "io/messages.h"
#include "io/port_controller.h"
#include "io/session_state.h"
#include "jobs_qt/code_pages.h"
#include "window/form1.h"
#include "window/list_picks.h"
#include "window/receipt_controller.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

SettingsController::SettingsController(Form1 &form, SessionState &session, SerialPortComponent &comm,
                                       PortController &ports, ReceiptController &receipts, QObject *parent)
    : QObject(parent), m_form(form), m_session(session), m_comm(comm), m_ports(ports), m_receipts(receipts) {
    connect(new ListPicks(form.Combo1), &ListPicks::picked, this, &SettingsController::onPortPicked);
    connect(new ListPicks(form.Combo3), &ListPicks::picked, this, &SettingsController::onModelPicked);
    connect(new ListPicks(form.comboCodePage), &ListPicks::picked, this,
            &SettingsController::onCodePagePicked);
    for (QRadioButton *option : {form.opt12x24, form.opt8x16, form.opt512, form.opt576})
        connect(option, &QRadioButton::clicked, this,
                [this] { m_receipts.composePreview(m_form.Combo3->currentText()); });
    connect(form.Command2, &QPushButton::clicked, &form, &QWidget::close);
    // Leaving a list: an editable combo box keeps the focus itself (its line edit is a proxy).
    form.Combo2->installEventFilter(this);
    form.Combo3->installEventFilter(this);
}

void SettingsController::load() {
    m_session.Pi = 0;
    // The command texts are constants (jobs/command_texts.h): nothing to fill.
    m_session.portName = m_form.Combo1->currentText();
    m_ports.refreshStatus();
    m_form.comboInterChars->clear();
    m_form.comboInterChars->addItems(CodePages::interCharSets());
    m_form.comboInterChars->setCurrentIndex(0);
    buildCodePageList(m_form.Combo3->currentText());
    m_receipts.composePreview(m_form.Combo3->currentText());
    m_session.CPL = 42;
}

void SettingsController::buildCodePageList(const QString &model) {
    m_form.comboCodePage->clear();
    m_form.comboCodePage->addItems(CodePages::listForModel(model));
    m_form.comboCodePage->setCurrentIndex(0);
    onCodePagePicked();
}

void SettingsController::onPortPicked() {
    const QString port = m_form.Combo1->currentText();
    // Picking another port ends automatic status back's hold on its serial port.
    if (!m_ports.holds(port))
        m_ports.releaseSerial();
    m_session.portName = port;
    m_form.lblFileDir->setVisible(port == QLatin1String("FILE"));
    m_form.Frame1->setVisible(port == QLatin1String("TCP/IP"));
    m_form.Combo2->setVisible(port != QLatin1String("FILE") && port != QLatin1String("LPT1") &&
                              port != QLatin1String("USB") && port != QLatin1String("TCP/IP"));
}

// The baud rate takes effect when the focus leaves the list. A text that is not a baud rate
// the serial port can use is refused: the settings in force stay, and the list shows their
// baud rate again.
void SettingsController::onBaudLostFocus() {
    const QString settings = m_form.Combo2->currentText().trimmed() + QStringLiteral(",n,8,1");
    LineSettings parsed;
    if (!LineSettings::parse(settings, parsed)) {
        const QString inForce = m_comm.settings();
        m_form.messages().show(
            QStringLiteral("The baud rate \"%1\" cannot be used; the serial settings stay %2.")
                .arg(m_form.Combo2->currentText(), inForce));
        m_form.Combo2->setEditText(inForce.section(QLatin1Char(','), 0, 0));
        return;
    }
    m_comm.setSettings(settings);
}

void SettingsController::onModelPicked() {
    const QString model = m_form.Combo3->currentText();
    buildCodePageList(model);
    m_receipts.composePreview(model);
}

void SettingsController::onModelValidate() {
    if (m_form.Combo3->findText(m_form.Combo3->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        m_form.messages().show(QStringLiteral("Error Printer Type!!"));
}

// Code page 1 (Katakana) switches the character set to Japan; leaving it does not switch back.
void SettingsController::onCodePagePicked() {
    if (CodePages::codePageNumber(m_form.comboCodePage->currentText()) == CodePages::Katakana)
        m_form.comboInterChars->setCurrentIndex(CodePages::JapanInterCharsIndex);
}

bool SettingsController::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::FocusOut)
        return false;
    // Opening the list's own popup or switching to another window is not leaving the list.
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return false;
    if (watched == m_form.Combo2)
        onBaudLostFocus();
    else if (watched == m_form.Combo3)
        onModelValidate();
    return false;
}
