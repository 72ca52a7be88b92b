/*
 * Turns one base folder into two candidate paths without looking at the disk; existing() tests the
 * disk afresh at each call, so a file put back later is found.
 */
#include "io/program_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString ProgramFilePlaces::existing() const {
    if (QFileInfo::exists(beside))
        return beside;
    return QFileInfo::exists(installed) ? installed : QString();
}

ProgramFilePlaces programFilePlaces(const QString &folder, const QString &besideName,
                                    const QString &installedPath) {
    const QString base =
        QFileInfo(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder).absoluteFilePath();
    // cleanPath folds ".." steps in installedPath as text only; symbolic links stay unresolved.
    return {QDir::cleanPath(base + QLatin1Char('/') + besideName),
            QDir::cleanPath(base + QLatin1Char('/') + installedPath)};
}
