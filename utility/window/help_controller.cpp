/*
 * Finds the help file on each click of Command3 and hands it to the opener as a file URL.
 * openHelp() asks helpFilePath() for the path; an empty path, or an opener that returns false,
 * ends in a message through the window's sink.
 */
#include "window/help_controller.h"

#include "io/messages.h"
#include "window/form1.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

HelpController::HelpController(Form1 &form, QString programFolder, Opener opener)
    : m_form(form), m_programFolder(std::move(programFolder)),
      m_open(opener ? std::move(opener) : Opener(&QDesktopServices::openUrl)) {
    connect(m_form.Command3, &QPushButton::clicked, this, &HelpController::openHelp);
}

QString HelpController::helpFilePath() const {
    const QString name = QString::fromLatin1(kHelpFile);
    // The current directory, beside the program (build tree), the install's data folder.
    const QDir installed(m_programFolder + QStringLiteral("/" QZ_BIN_TO_DATA));
    // The first match wins, so a copy in the current directory hides the others. isFile() passes
    // over a folder of that name.
    for (const QDir &folder : {QDir::current(), QDir(m_programFolder), installed}) {
        const QFileInfo file(folder.absoluteFilePath(name));
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return {};
}

void HelpController::openHelp() {
    const QString path = helpFilePath();
    if (path.isEmpty()) {
        // One arg() call with three values fills the places in a single pass, so a "%1" inside a
        // folder name stays as it is.
        m_form.messages().show(
            QStringLiteral("The help file %1 was not found in %2 nor beside the program in %3.")
                .arg(QString::fromLatin1(kHelpFile), QDir::toNativeSeparators(QDir::currentPath()),
                     QDir::toNativeSeparators(m_programFolder)));
        return;
    }
    if (!m_open(QUrl::fromLocalFile(path)))
        m_form.messages().show(QStringLiteral("No program is set up to open text files. The help file is %1.")
                                   .arg(QDir::toNativeSeparators(path)));
}
