#pragma once
// Between the job builders' plain types and the window's Qt types: bytes as they are, text as
// UTF-8, the clock reading field by field.
#include "jobs/bytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace jobs {

inline QByteArray toQt(const Bytes &bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}
inline Bytes fromQt(const QByteArray &bytes) {
    return Bytes(bytes.constData(), std::size_t(bytes.size()));
}
inline std::string fromQt(const QString &text) {
    return text.toStdString();
}
inline QStringList toQt(const std::vector<std::string> &texts) {
    QStringList list;
    list.reserve(qsizetype(texts.size()));
    for (const std::string &t : texts)
        list << QString::fromStdString(t);
    return list;
}
inline DateTime fromQt(const QDateTime &t) {
    if (!t.isValid())
        return {2000, 1, 1, 0, 0, 0, false};
    const QDate d = t.date();
    const QTime c = t.time();
    return {d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second(), true};
}

} // namespace jobs
