#include "io/port_controller.h"

#include "io/comm_port.h"
#include "io/session_state.h"
#include "io/tcp_client.h"
#include "jobs_qt/leading_number.h"
#include "qzcommon/port_names.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

const QString kFileSource = QStringLiteral("QZ-BMP");

QString systemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString parallelDevicePath(const QString &portName) {
    return QString::fromLocal8Bit(qz::common::devicePathFor(portName.toLocal8Bit().toStdString()));
}

QString dumpFilePath() {
    return QDir::home().filePath(QStringLiteral("QZ_Dump.Txt"));
}

PortController::PortController(IoView &view, SessionState &session, FailureTrap &trap,
                               SerialPortComponent &comm, TcpClient &tcp, QObject *parent)
    : QObject(parent), m_view(view), m_session(session), m_trap(trap), m_comm(comm), m_tcp(tcp) {}

PortController::~PortController() {
    closeFile();
}

ConnectResult PortController::connectPort(const QString &portName, bool open) {
    ConnectResult result;
    const FailureTrap::Scope scope(m_trap);
    const QString kind = portName.left(3);
    if (kind == QLatin1String("COM")) {
        result.reached = connectSerial(portName, open);
    } else if (kind == QLatin1String("LPT")) {
        closeFile();
        if (open)
            openFile(parallelDevicePath(portName), false);
    } else if (kind == QLatin1String("FIL")) {
        // File number 1 is closed first here too: a parallel device left open by CONNECT
        // must not receive the dump file's job.
        closeFile();
        if (open)
            openFile(dumpFilePath(), true);
    } else if (kind == QLatin1String("TCP")) {
        connectTcp(open);
    }
    result.failure = scope.recorded();
    return result;
}

bool PortController::heldOpen(const QString &portName) const {
    return holds(portName) && m_comm.portOpen();
}

void PortController::releaseSerial() {
    if (m_heldSerial.isEmpty())
        return;
    connectPort(std::exchange(m_heldSerial, {}), false);
}

bool PortController::connectSerial(const QString &portName, bool open) {
    // An open port is always closed first, also when it is to be opened again.
    if (m_comm.portOpen())
        m_comm.setPortOpen(false);
    const int number = int(leadingNumber(portName.mid(3, 2)));
    if (m_comm.portOpen() != open) {
        m_comm.setCommPort(number);
        // A number the component refused must not open whichever port was selected before.
        if (!open || m_comm.commPort() == number)
            m_comm.setPortOpen(open);
    }
    if (m_comm.portOpen() == open)
        return true;
    // Names the port that was to be opened, or the one that would not close.
    const int shown = open ? number : m_comm.commPort();
    m_view.messages().show(QStringLiteral("The COM") + QString::number(shown) + QStringLiteral(" can not ") +
                           (open ? QStringLiteral("OPEN") : QStringLiteral("CLOSE")) + QStringLiteral(" !!") +
                           QStringLiteral("\r\r") +
                           QStringLiteral("Please check that whether <printer driver> or <other application> "
                                          "occupy it !"));
    return false;
}

void PortController::openFile(const QString &path, bool createOrTruncate) {
    const QByteArray native = path.toLocal8Bit();
    // A parallel device is never created: a missing device must not turn into a plain file.
    // Non-blocking, so neither a device nor a FIFO without reader can freeze the window.
    const int flags =
        O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_TRUNC | (createOrTruncate ? O_CREAT : 0);
    const int fd = ::open(native.constData(), flags, 0644);
    if (fd < 0) {
        m_trap.raise(
            FailureNumber::FileOpenFailed, kFileSource,
            QStringLiteral("The file or device could not be opened: %1: %2").arg(path, systemReason()));
        return;
    }
    m_file = fd;
}

void PortController::closeFile() {
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
}

void PortController::writeFile(const QByteArray &bytes) {
    qsizetype done = 0;
    QDeadlineTimer stalled(m_stallLimit);
    while (done < bytes.size()) {
        // A click handled while waiting may have closed the file.
        if (m_file < 0) {
            m_trap.raise(FailureNumber::FileNotOpen, kFileSource,
                         QStringLiteral("No file or device is open for output"));
            return;
        }
        const ssize_t n = ::write(m_file, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            stalled.setRemainingTime(m_stallLimit);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && !stalled.hasExpired()) {
            // The device is not ready (a printer off line): wait a little with the window alive.
            QEventLoop pause;
            QTimer::singleShot(10, &pause, &QEventLoop::quit);
            pause.exec();
            continue;
        }
        m_trap.raise(
            FailureNumber::FileWriteFailed, kFileSource,
            n < 0 && errno != EAGAIN
                ? QStringLiteral("Writing to the file or device failed: %1").arg(systemReason())
                : QStringLiteral("Writing to the file or device failed: it took nothing for %1 seconds")
                      .arg(m_stallLimit.count() / 1000.0));
        return;
    }
}

void PortController::connectTcp(bool open) {
    if (open) {
        m_tcp.setRemoteHost(m_endpoint.host);
        bool ok = false;
        const int port = m_endpoint.portText.trimmed().toInt(&ok);
        // A port text that is not a number leaves no port to connect to.
        m_tcp.setRemotePort(ok ? port : 0);
        m_tcp.connectToRemote();
        // A refused connection shows as the state alone; a TCP/IP module that cannot be loaded
        // is a broken installation, which the technician is told about at once.
        if (m_trap.failed() && m_trap.failure().number == FailureNumber::TcpModuleMissing)
            showFailureMessage(m_view.messages(), m_trap.failure());
        refreshStatus();
        emit tcpOpened(true);
    } else {
        m_tcp.close();
        emit tcpOpened(false);
        refreshStatus();
    }
}

void PortController::refreshStatus() {
    const int state = m_tcp.state();
    if (state == m_session.nowState.toInt())
        return;
    m_session.nowState = state;
    emit stateShown(state);
}
