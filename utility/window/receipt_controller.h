#pragma once
// The receipt preview in Text1 and the two receipt prints of the "Print Test" page.
#include <QDateTime>
#include <QObject>
#include <functional>

class Form1;
struct SessionState;
class OutputDispatcher;

class ReceiptController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    ReceiptController(Form1 &form, SessionState &session, OutputDispatcher &dispatcher,
                      QObject *parent = nullptr);

    // The receipt preview composer: sets CPL for the model and the font / dots options and
    // rewrites Text1 only when CPL changed, so the user's edits survive otherwise.
    void composePreview(const QString &model);

    // Text1 as the jobs carry it: CR LF line ends, encoded for the code page selected in
    // comboCodePage.
    QByteArray previewJobText() const;

    // The date and time the jobs print; tests fix it.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }

    void printReceipt(); // "Print Receipt": Pi +1 when sent, -1 when not
    void printPreLogo(); // "Print Receipt with PreLogo": Pi unchanged

private:
    Form1 &m_form;
    SessionState &m_session;
    OutputDispatcher &m_dispatcher;
    Clock m_clock = [] { return QDateTime::currentDateTime(); };
};
