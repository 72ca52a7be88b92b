/*
 * Decides by a file's kind how it is turned into dots, and supplies the list checks, number
 * parsing and message texts around registering and defining images. Nothing is remembered between
 * calls, so answers depend on the arguments and, for isImageFile, on the file on disk.
 * conversionFor asks isImageFile on each call, so a file replaced in the meantime can get a
 * different conversion. The longer registration messages are built on registrationErrorMessage,
 * which keeps their first line the same.
 */
#include "nvimage/nv_rules.h"

#include "qzcommon/picture_kind.h"
#include "qzcommon/result_words.h"

#include <QDir>
#include <QFile>

namespace nvimage {

QStringList browserNameFilters() {
    return {QStringLiteral("*.BMP"), QStringLiteral("*.PNG"), QStringLiteral("*.JPG"), QStringLiteral("*.JPEG")};
}

bool isImageFile(const QString &path) {
    return qz::common::pictureKindOf(QFile::encodeName(path).toStdString()) == qz::common::PictureKind::Image;
}

ImageConversion conversionFor(const QString &path, int dotsPerLine) {
    // dotsPerLine matters to image files alone; the classic branch passes 0 as the width, whatever
    // the caller gave.
    if (isImageFile(path))
        return {ImageConversion::FloydSteinberg, dotsPerLine, -1};
    return {ImageConversion::Classic, 0, -1};
}

QString imageProblem(int result) {
    return QString::fromStdString(qz::common::imageResultWords(result));
}

QString listItemPath(const QString &dir, const QString &name) {
    return QDir(dir).filePath(name);
}

bool isListed(const QStringList &items, const QString &path) {
    return items.contains(path, Qt::CaseSensitive);
}

bool registrationNumberOutOfRange(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // The text is parsed as a double, so 255.5 is caught as well as 256 and -1, while 0 and 255
    // pass.
    return ok && (value < 0 || value > 255);
}

std::optional<qint32> baudFromText(const QString &text) {
    bool ok = false;
    // The whole trimmed text must be decimal: " 115200 " gives 115200, but "115200,n" or a value
    // beyond 32 bits clears ok.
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

QString imageRegistrationErrorMessage(int result, const QString &path) {
    return registrationErrorMessage(result) + QStringLiteral("\r\n\r\n") + path + QStringLiteral(": ") +
           imageProblem(result) + QLatin1Char('.');
}

QString noImageExportsMessage(int lastResult) {
    return registrationErrorMessage(lastResult) +
           QStringLiteral("\r\n\r\nThis printer library cannot convert PNG or JPEG files.");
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
