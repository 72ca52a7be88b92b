/*
 * The functions convert their Qt arguments where needed, run the builder of the same name in
 * jobs::Receipt and convert the result back, so no receipt rule is decided on this side. Text
 * crosses as UTF-8, and job bytes cross with their length, so zero bytes survive. The two whole
 * jobs take an Input, which plain() repacks first.
 */
#pragma once
// The sample receipt builders (jobs/receipt_jobs.h) with the window's Qt types.
#include "jobs/receipt_jobs.h"
#include "jobs_qt/qt_bytes.h"

namespace Receipt {

inline int charsPerLine(const QString &model, bool font8x16, bool dots576) {
    return jobs::Receipt::charsPerLine(jobs::fromQt(model), font8x16, dots576);
}
inline QByteArray previewText(int cpl) {
    return jobs::toQt(jobs::Receipt::previewText(cpl));
}
// The builder's answer is read as UTF-8; bytes that are not valid UTF-8 would turn into
// replacement characters in the editor.
inline QString toEditorText(const QByteArray &jobText) {
    return QString::fromStdString(jobs::Receipt::toEditorText(jobs::fromQt(jobText)));
}
inline QByteArray fromEditorText(const QString &editorText) {
    return jobs::toQt(jobs::Receipt::fromEditorText(jobs::fromQt(editorText)));
}
inline QByteArray fromEditorText(const QString &editorText, const QString &codePageEntry) {
    return jobs::toQt(jobs::Receipt::fromEditorText(jobs::fromQt(editorText), jobs::fromQt(codePageEntry)));
}
inline QByteArray dateTimeLine(const QDateTime &now, int cpl) {
    return jobs::toQt(jobs::Receipt::dateTimeLine(jobs::fromQt(now), cpl));
}
inline QByteArray counterText(qint16 pi) {
    return jobs::toQt(jobs::Receipt::counterText(pi));
}
inline qint16 nextCounter(qint16 pi, bool sent) {
    return jobs::Receipt::nextCounter(pi, sent);
}

struct Input {
    QString model; // text of the model list
    bool font8x16 = false;
    qint16 pi = 0;    // receipt counter
    int cpl = 42;     // characters per line
    QByteArray text1; // the preview as the box holds it, CR LF line ends
    QDateTime now;
};

// The braces fill the builder's struct by position, so the values must stay in the order of its
// fields. An invalid now arrives as 2000-01-01 00:00:00 with its last field false.
inline jobs::Receipt::Input plain(const Input &in) {
    return {jobs::fromQt(in.model), in.font8x16, in.pi, in.cpl, jobs::fromQt(in.text1), jobs::fromQt(in.now)};
}

inline QByteArray preLogoBanner(const QString &model, qint16 pi) {
    return jobs::toQt(jobs::Receipt::preLogoBanner(jobs::fromQt(model), pi));
}
inline QByteArray receiptJob(const Input &in) {
    return jobs::toQt(jobs::Receipt::receiptJob(plain(in)));
}
inline QByteArray preLogoJob(const Input &in) {
    return jobs::toQt(jobs::Receipt::preLogoJob(plain(in)));
}

} // namespace Receipt
