#include "nvimage/nv_rules.h"

#include <QDir>

namespace nvimage {

QString listItemPath(const QString &dir, const QString &name) {
    return QDir(dir).filePath(name);
}

bool isListed(const QStringList &items, const QString &path) {
    return items.contains(path, Qt::CaseSensitive);
}

bool registrationNumberOutOfRange(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && (value < 0 || value > 255);
}

std::optional<qint32> baudFromText(const QString &text) {
    bool ok = false;
    const qint32 baud = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return baud;
}

QString emptyListMessage() {
    return QStringLiteral("There are no files been open to Define !!");
}

QString registrationErrorMessage(int lastResult) {
    return QStringLiteral("QZ4100.DLL Registration error !!") + QString::number(lastResult);
}

QString defineErrorMessage(int lastResult) {
    return QStringLiteral("QZ4100.DLL Define Error !!") + QString::number(lastResult);
}

QString definedMessage(int files) {
    return QStringLiteral("Define --> ") + QString::number(files) +
           QStringLiteral(" BMP files OK.\r\n\r\nPlease wait until QZ-1590 BEEP and ALARM...");
}

QString defineCaption() {
    return QStringLiteral("Define NV Bit Image ...");
}
QString duplicateMessage() {
    return QStringLiteral("File Duplicated !");
}
QString rangeMessage() {
    return QStringLiteral("Registration ID Num must be range of 0..255");
}
QString clearQuestion() {
    return QStringLiteral("Are you sure to clear all defined NV-Bitmap ? ");
}
QString clearTitle() {
    return QStringLiteral("Clear all defined NV-Bitmap");
}

} // namespace nvimage
