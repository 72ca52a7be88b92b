#pragma once
// Text encoded for a code page (jobs/code_page_text.h) with the window's Qt types.
#include "jobs/code_page_text.h"
#include "jobs_qt/qt_bytes.h"

namespace CodePages {

inline QByteArray charsetOf(const QString &entry) {
    return QByteArray::fromStdString(jobs::CodePages::charsetOf(jobs::fromQt(entry)));
}
inline bool hasConverter(const QString &entry) {
    return jobs::CodePages::hasConverter(jobs::fromQt(entry));
}
inline QByteArray encodeText(const QString &text, const QString &entry) {
    return jobs::toQt(jobs::CodePages::encodeText(jobs::fromQt(text), jobs::fromQt(entry)));
}

} // namespace CodePages
