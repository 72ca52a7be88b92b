#include "receipt_controller.h"

#include "io/output_dispatcher.h"
#include "window/form1.h"
#include "window/receipt_jobs.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

ReceiptController::ReceiptController(Form1 &form, OutputDispatcher &dispatcher, QObject *parent)
    : QObject(parent), m_form(form), m_dispatcher(dispatcher) {
    connect(form.PrintReceipt, &QPushButton::clicked, this, &ReceiptController::printReceipt);
    connect(form.PrintRecepit1, &QPushButton::clicked, this, &ReceiptController::printPreLogo);
}

void ReceiptController::composePreview(const QString &model) {
    const qint16 previous = m_form.CPL;
    m_form.CPL =
        qint16(Receipt::charsPerLine(model, m_form.opt8x16->isChecked(), m_form.opt576->isChecked()));
    if (m_form.CPL == previous)
        return;
    m_form.Text1->setPlainText(Receipt::toEditorText(Receipt::previewText(m_form.CPL)));
}

QByteArray ReceiptController::previewJobText() const {
    return Receipt::fromEditorText(m_form.Text1->toPlainText());
}

static Receipt::Input receiptInput(const Form1 &form, const QByteArray &text1, const QDateTime &now) {
    return {form.Combo3->currentText(), form.opt8x16->isChecked(), form.Pi, form.CPL, text1, now};
}

void ReceiptController::printReceipt() {
    m_form.portName = m_form.Combo1->currentText();
    QByteArray job = Receipt::receiptJob(receiptInput(m_form, previewJobText(), now()));
    const bool sent = m_dispatcher.send(job, 1);
    m_form.Pi = Receipt::nextCounter(m_form.Pi, sent);
}

void ReceiptController::printPreLogo() {
    m_form.portName = m_form.Combo1->currentText();
    QByteArray job = Receipt::preLogoJob(receiptInput(m_form, previewJobText(), now()));
    m_dispatcher.send(job, 1);
}
