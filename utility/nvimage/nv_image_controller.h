#pragma once
// The NV image page: collects BMP files in List1, defines them all as NV bit images through
// the printer library (RegBitmap once per file, then one DefBitmap), prints and clears them.
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class Form1;
struct SessionState;
class NvFileBrowser;
class OutputDispatcher;
class PortController;
class PrinterLibrary;

class NvImageController : public QObject {
    Q_OBJECT
public:
    NvImageController(Form1 &form, SessionState &session, OutputDispatcher &dispatcher,
                      PrinterLibrary &library, PortController &ports, QObject *parent = nullptr);

    NvFileBrowser &browser() const { return *m_browser; }
    // Whether a definition is talking to the printer right now.
    bool defining() const { return m_defining; }

    void addFile(const QString &dir, const QString &name);
    void defineImages();
    void printImages();
    void clearImages();

private:
    QStringList listedFiles() const;
    void checkRegistrationNumber(const QString &text);
    QString registerAndDefine(const QStringList &files);
    std::optional<int> defineOffUiThread(const QByteArray &port, int baud);

    Form1 &m_form;
    SessionState &m_session;
    OutputDispatcher &m_dispatcher;
    PrinterLibrary &m_library;
    PortController &m_ports;
    NvFileBrowser *m_browser;
    QString m_curBmpFile; // the file being registered during a definition
    bool m_defining = false;
};
