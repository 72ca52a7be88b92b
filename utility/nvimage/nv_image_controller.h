#pragma once
// The NV image page: collects BMP, PNG and JPEG files in List1, defines them all as NV bit
// images through the printer library (RegBitmap once per BMP file, qzRegImage once per PNG or
// JPEG file, then one DefBitmap for them all in list order), prints and clears them, and shows
// what will be defined (NvPreviewController).
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class Form1;
struct SessionState;
class NvFileBrowser;
class NvPreviewController;
class OutputDispatcher;
class PortController;
class PrinterLibrary;

class NvImageController : public QObject {
    Q_OBJECT
public:
    NvImageController(Form1 &form, SessionState &session, OutputDispatcher &dispatcher,
                      PrinterLibrary &library, PortController &ports, QObject *parent = nullptr);

    NvFileBrowser &browser() const { return *m_browser; }
    NvPreviewController &preview() const { return *m_preview; }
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
    QString registerImage(const QString &path, int number, int dotsPerLine, int &lastResult);
    std::optional<int> defineOffUiThread(const QByteArray &port, int baud);

    Form1 &m_form;
    SessionState &m_session;
    OutputDispatcher &m_dispatcher;
    PrinterLibrary &m_library;
    PortController &m_ports;
    NvFileBrowser *m_browser;
    NvPreviewController *m_preview;
    QString m_curBmpFile; // the file being registered during a definition
    bool m_defining = false;
};
