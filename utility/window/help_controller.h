#pragma once
// HELP (Command3): opens the help file QZ_DLL_Help.TXT with the desktop's handler for text
// files and does not wait for it.
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class Form1;

class HelpController : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kHelpFile = "QZ_DLL_Help.TXT";
    // Hands a file URL to the desktop; false when nothing can open it.
    using Opener = std::function<bool(const QUrl &)>;

    // programFolder: where the help file ships (the program's own folder unless overridden).
    HelpController(Form1 &form, QString programFolder, Opener opener = {});

    // The help file to open: the one in the current directory, else the one beside the
    // program; empty when neither exists.
    QString helpFilePath() const;
    void openHelp();

private:
    Form1 &m_form;
    QString m_programFolder;
    Opener m_open;
};
