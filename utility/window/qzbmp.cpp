/*
 * Builds the window, then the services, then the controllers that use both, and finally runs the
 * start-up handler. All of them share one session object and the one window.
 */
#include "window/qzbmp.h"

#include <QCoreApplication>

namespace {
QString folderOrProgramFolder(const QString &folder) {
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}
} // namespace

// Members are built in the order the class declares them, not the order written here: m_receipts
// must stay declared before m_settings, whose load() composes the preview through it.
QzBmp::QzBmp(MessageSink *messages, const QString &programFolder,
             std::unique_ptr<SerialPortComponent> serialPort)
    : m_programFolder(folderOrProgramFolder(programFolder)), m_form(std::make_unique<Form1>()),
      m_io(*m_form, m_session, m_programFolder, std::move(serialPort)),
      m_connection(*m_form, m_session, m_io.ports()), m_help(*m_form, m_programFolder),
      m_receipts(*m_form, m_session, m_io.dispatcher()),
      m_settings(*m_form, m_session, m_io.MSComm1(), m_io.ports(), m_receipts),
      m_deviceTests(*m_form, m_session, m_io.dispatcher(), m_receipts),
      m_statusBack(*m_form, m_session, m_io.dispatcher(), m_io.ports(), m_io.MSComm1(), m_io.Winsock1()),
      m_nvImages(*m_form, m_session, m_io.dispatcher(), m_io.library(), m_io.ports()) {
    // Set before load(), so a message raised during start-up already reaches the caller's sink.
    m_form->setMessageSink(messages);
    // The window's load handler (start-up) runs here, once every controller is attached.
    m_settings.load();
}

QzBmp::~QzBmp() = default;
