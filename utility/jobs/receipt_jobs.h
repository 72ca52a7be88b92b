#pragma once
// The sample receipt: characters per line, the preview text shown in Text1 and the two
// receipt print jobs. Pure functions: the clock and the window's values are passed in.
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Receipt {

// Characters per printed line for a model text and the font / dots-per-line options.
int charsPerLine(const QString &model, bool font8x16, bool dots576);

// The preview: ruler, 15 item lines, hyphens, 3 totals; every line `cpl` wide, CR LF ended.
QByteArray previewText(int cpl);

// Text1 keeps "\n" line ends; jobs carry CR LF. These convert between the two.
QString toEditorText(const QByteArray &jobText);
QByteArray fromEditorText(const QString &editorText);
// The same with the text encoded for a code page list entry (see code_page_text.h).
QByteArray fromEditorText(const QString &editorText, const QString &codePageEntry);

// "DATE:" mm-dd-yyyy, cpl - 28 spaces, "TIME:" hh:mm:ss: a line exactly `cpl` wide.
QByteArray dateTimeLine(const QDateTime &now, int cpl);
// The counter shown in the banners: Pi + 1 in decimal, minus sign when negative.
QByteArray counterText(qint16 pi);
// Pi after a receipt print: +1 when sent, -1 when not; held at the 16-bit limits.
qint16 nextCounter(qint16 pi, bool sent);

struct Input {
    QString model; // text of the model list
    bool font8x16 = false;
    qint16 pi = 0;    // receipt counter
    int cpl = 42;     // characters per line
    QByteArray text1; // the preview as the box holds it, CR LF line ends
    QDateTime now;
};

// "< DRAVONIX <model> NV-BMP DEMO > --<counter>" CR LF, shared by PreLogo and page mode.
QByteArray preLogoBanner(const QString &model, qint16 pi);

QByteArray receiptJob(const Input &in); // "Print Receipt": NV images 1..5, partial cut
QByteArray preLogoJob(const Input &in); // "Print Receipt with PreLogo": NV image 1 last, full cut

} // namespace Receipt
