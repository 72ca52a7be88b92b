#include "nvimage/nv_image_controller.h"

#include "io/messages.h"
#include "io/output_dispatcher.h"
#include "io/port_controller.h"
#include "io/printer_library.h"
#include "io/session_state.h"
#include "jobs_qt/nv_jobs.h"
#include "nvimage/nv_file_browser.h"
#include "nvimage/nv_preview_controller.h"
#include "nvimage/nv_rules.h"
#include "nvimage/off_thread_call.h"
#include "window/form1.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

using namespace nvimage;

NvImageController::NvImageController(Form1 &form, SessionState &session, OutputDispatcher &dispatcher,
                                     PrinterLibrary &library, PortController &ports, QObject *parent)
    : QObject(parent), m_form(form), m_session(session), m_dispatcher(dispatcher), m_library(library),
      m_ports(ports), m_browser(new NvFileBrowser(form, this)),
      m_preview(new NvPreviewController(form, library, this)) {
    connect(m_form.OpenFile, &QPushButton::clicked, this, [this] { m_browser->show(QDir::currentPath()); });
    connect(m_browser, &NvFileBrowser::fileChosen, this, &NvImageController::addFile);
    connect(m_form.Text2, &QLineEdit::textChanged, this, &NvImageController::checkRegistrationNumber);
    connect(m_form.CmdDefBitmap, &QPushButton::clicked, this, &NvImageController::defineImages);
    connect(m_form.CmdPrnBitmap, &QPushButton::clicked, this, &NvImageController::printImages);
    connect(m_form.CmdClsBitmap, &QPushButton::clicked, this, &NvImageController::clearImages);
}

QStringList NvImageController::listedFiles() const {
    QStringList files;
    for (int row = 0; row < m_form.List1->count(); ++row)
        files << m_form.List1->item(row)->text();
    return files;
}

void NvImageController::addFile(const QString &dir, const QString &name) {
    const QString path = listItemPath(dir, name);
    if (isListed(listedFiles(), path))
        m_form.messages().show(duplicateMessage());
    else
        m_form.List1->addItem(path);
    m_browser->hide();
}

void NvImageController::checkRegistrationNumber(const QString &text) {
    if (registrationNumberOutOfRange(text))
        m_form.messages().show(rangeMessage());
}

void NvImageController::defineImages() {
    if (m_defining)
        return; // the button is disabled meanwhile; a queued click must not start a second run
    m_session.portName = m_form.Combo1->currentText();
    const QStringList files = listedFiles();
    if (files.isEmpty()) {
        m_form.messages().show(emptyListMessage());
        return;
    }
    m_library.regBitmap(QByteArray()); // empties the library's registration list
    const QString caption = m_form.windowTitle();
    m_form.setWindowTitle(defineCaption());
    m_form.messages().show(registerAndDefine(files));
    m_form.setWindowTitle(caption);
}

// Registers every listed file (the library answers with the count so far) and defines them
// in one go; returns the message that tells how it went.
QString NvImageController::registerAndDefine(const QStringList &files) {
    int lastResult = 0;
    const int dotsPerLine = m_form.opt576->isChecked() ? wideDotsPerLine : narrowDotsPerLine;
    for (int i = 1; i <= files.size(); ++i) {
        m_curBmpFile = files[i - 1];
        if (isImageFile(m_curBmpFile)) {
            if (const QString problem = registerImage(m_curBmpFile, i, dotsPerLine, lastResult);
                !problem.isEmpty())
                return problem;
            continue;
        }
        const std::optional<int> registered = m_library.regBitmap(QFile::encodeName(m_curBmpFile));
        if (registered)
            lastResult = *registered;
        if (!registered || *registered != i)
            return registrationErrorMessage(lastResult);
    }

    // Events run while the library works; a port chosen meanwhile must not change which
    // connection is opened again.
    const QString port = m_session.portName;
    std::optional<int> defined;
    if (port.startsWith(QLatin1String("TCP"))) {
        // The printer takes one connection at a time: the library connects to it itself.
        m_ports.connectPort(port, false);
        QCoreApplication::processEvents();
        defined = defineOffUiThread(m_form.txtIP->text().toLatin1(), printerTcpPort);
        m_ports.connectPort(port, true);
        QCoreApplication::processEvents();
    } else if (const std::optional<qint32> baud = baudFromText(m_form.Combo2->currentText())) {
        // The library opens the port exclusively: a port automatic status back keeps open is
        // closed around the call and opened again.
        const bool held = m_ports.heldOpen(port);
        if (held)
            m_ports.connectPort(port, false);
        defined = defineOffUiThread(port.toLatin1(), *baud);
        if (held)
            m_ports.connectPort(port, true);
    }
    if (!defined)
        return defineErrorMessage(lastResult);
    if (*defined != 0)
        return defineErrorMessage(*defined);
    return definedMessage(int(files.size()));
}

// A PNG or JPEG file is converted as it is registered (the BMP files are converted by the
// definition), with the same rules as its preview. Returns the message when it fails, else an
// empty text; lastResult follows the list's count, or takes the library's error code.
QString NvImageController::registerImage(const QString &path, int number, int dotsPerLine, int &lastResult) {
    if (!m_library.hasImageExports())
        return noImageExportsMessage(lastResult);
    int count = 0;
    const std::optional<int> result =
        m_library.regImage(QFile::encodeName(path), conversionFor(path, dotsPerLine), &count);
    if (!result)
        return registrationErrorMessage(lastResult);
    if (*result != 0) {
        lastResult = *result;
        // A full list or an over-long path reads as it does for a BMP file.
        if (*result == 257 || *result == 258)
            return registrationErrorMessage(lastResult);
        return imageRegistrationErrorMessage(lastResult, path);
    }
    lastResult = count;
    if (count != number)
        return registrationErrorMessage(lastResult);
    return {};
}

// A definition can take seconds (the library paces a large message over TCP), so it runs on a
// worker thread while the window keeps handling events. The binding refuses every other
// library call meanwhile, and the Define button is off until the call is back.
std::optional<int> NvImageController::defineOffUiThread(const QByteArray &port, int baud) {
    m_defining = true;
    m_form.CmdDefBitmap->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const std::optional<int> result = callOffUiThread(
        [&] { return m_library.defBitmap(QByteArray(), port, baud, 0); }, [&] { return m_library.busy(); });
    QGuiApplication::restoreOverrideCursor();
    m_form.CmdDefBitmap->setEnabled(true);
    m_defining = false;
    return result;
}

void NvImageController::printImages() {
    m_session.portName = m_form.Combo1->currentText();
    QByteArray job = printJob(m_form.List1->count());
    m_dispatcher.send(job, m_form.jobTarget(), 1);
}

void NvImageController::clearImages() {
    if (!m_form.messages().askYesNo(clearQuestion(), clearTitle()))
        return;
    m_session.portName = m_form.Combo1->currentText();
    QByteArray job = clearJob();
    m_dispatcher.send(job, m_form.jobTarget(), 1);
}
