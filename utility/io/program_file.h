#pragma once
// Files the program loads at run time (the printer library, the TCP/IP module) are looked for
// in two fixed places only: beside the program, as in the build tree, and, installed, at a
// path relative to the program's folder. Never through the loader's search or the current
// directory.
#include <QString>

struct ProgramFilePlaces {
    QString beside;    // <folder>/<name>
    QString installed; // <folder>/<path relative to the program's folder>
    // The place that holds the file, beside first; empty when neither does.
    QString existing() const;
};

// Both places as absolute, clean paths. An empty folder means the program's own folder.
ProgramFilePlaces programFilePlaces(const QString &folder, const QString &besideName,
                                    const QString &installedPath);
