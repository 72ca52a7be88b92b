/*
 * Keeps the receipt preview in step with the line width and prints it in two forms. Both prints
 * read the controls and the session at the click, build a job from them and pass it to the
 * dispatcher. CPL links the two halves: composePreview() sets it and the jobs take it from the
 * session.
 */
#include "window/receipt_controller.h"

#include "io/output_dispatcher.h"
#include "io/session_state.h"
#include "jobs_qt/receipt_jobs.h"
#include "window/form1.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

ReceiptController::ReceiptController(Form1 &form, SessionState &session, OutputDispatcher &dispatcher,
                                     QObject *parent)
    : QObject(parent), m_form(form), m_session(session), m_dispatcher(dispatcher) {
    connect(form.PrintReceipt, &QPushButton::clicked, this, &ReceiptController::printReceipt);
    connect(form.PrintRecepit1, &QPushButton::clicked, this, &ReceiptController::printPreLogo);
}

void ReceiptController::composePreview(const QString &model) {
    const qint16 previous = m_session.CPL;
    m_session.CPL =
        qint16(Receipt::charsPerLine(model, m_form.opt8x16->isChecked(), m_form.opt576->isChecked()));
    // Past this point the whole text is replaced, and edits typed into Text1 are lost.
    if (m_session.CPL == previous)
        return;
    m_form.Text1->setPlainText(Receipt::toEditorText(Receipt::previewText(m_session.CPL)));
}

QByteArray ReceiptController::previewJobText() const {
    return Receipt::fromEditorText(m_form.Text1->toPlainText(), m_form.comboCodePage->currentText());
}

static Receipt::Input receiptInput(const Form1 &form, const SessionState &session, const QByteArray &text1,
                                   const QDateTime &now) {
    // The values fill the fields of Receipt::Input by position, so their order must follow that
    // struct.
    return {form.Combo3->currentText(), form.opt8x16->isChecked(), session.Pi, session.CPL, text1, now};
}

void ReceiptController::printReceipt() {
    m_session.portName = m_form.Combo1->currentText();
    QByteArray job = Receipt::receiptJob(receiptInput(m_form, m_session, previewJobText(), now()));
    const bool sent = m_dispatcher.send(job, m_form.jobTarget(), 1);
    // Pi moves only after the send, according to its result; the job built above carries the old
    // value.
    m_session.Pi = Receipt::nextCounter(m_session.Pi, sent);
}

void ReceiptController::printPreLogo() {
    m_session.portName = m_form.Combo1->currentText();
    QByteArray job = Receipt::preLogoJob(receiptInput(m_form, m_session, previewJobText(), now()));
    // The result is not used, so the next receipt starts from the same Pi.
    m_dispatcher.send(job, m_form.jobTarget(), 1);
}
