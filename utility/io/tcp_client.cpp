#include "io/tcp_client.h"

#include "io/failure_trap.h"
#include "io/program_file.h"
#include "io/tcp_link.h"

#include <dlfcn.h>

TcpClient::TcpClient(FailureTrap &trap, QObject *parent) : QObject(parent), m_trap(trap) {}

TcpClient::~TcpClient() {
    if (m_link)
        m_link->abort();
    m_link.reset();
}

void TcpClient::fail(int number, const QString &description) {
    m_trap.raise(number, QStringLiteral("TcpClient"), description);
}

// Loads qzbmp_tcp.so by its absolute path from the fixed places only (beside the program, as
// in the build tree, or the install's module folder), never through the loader's search or
// the current directory, and makes the link. The module stays loaded for the process's life;
// a failed load is tried again at the next connection, so a module put back is picked up.
bool TcpClient::openLink() {
    const QString file = QLatin1String(TcpLinkModuleFileName);
    const ProgramFilePlaces places =
        programFilePlaces(m_moduleFolder, file, QLatin1String(QZ_BIN_TO_MODULES "/") + file);
    const auto cannot = [this](const QString &path, const QString &reason) {
        fail(FailureNumber::TcpModuleMissing,
             QStringLiteral("The TCP/IP module could not be loaded: %1: %2").arg(path, reason));
        return false;
    };
    const QString path = places.existing();
    if (path.isEmpty())
        return cannot(file, QStringLiteral("it is neither at %1 nor at %2").arg(places.beside, places.installed));

    void *handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        QString reason = QString::fromLocal8Bit(dlerror());
        // The loader's text starts with the path, which the message names already.
        if (reason.startsWith(path + QLatin1String(": ")))
            reason.remove(0, path.size() + 2);
        return cannot(path, reason);
    }
    const auto factory = reinterpret_cast<TcpLinkFactory>(dlsym(handle, TcpLinkFactoryName));
    if (!factory) {
        dlclose(handle); // not ours: let it go, so a module put in its place is loaded afresh
        return cannot(path, QStringLiteral("it has no entry point %1").arg(QLatin1String(TcpLinkFactoryName)));
    }

    TcpLink::Events events;
    events.received = [this](const QByteArray &bytes) { emit received(bytes); };
    events.peerClosed = [this] { m_peerClosed = true; };
    events.failed = [this] { m_error = true; };
    m_link.reset(factory(TcpLinkInterfaceVersion, events));
    if (!m_link) {
        dlclose(handle);
        return cannot(path, QStringLiteral("it belongs to another version of the program"));
    }
    return true;
}

void TcpClient::connectToRemote() {
    const int current = state();
    if (current != Closed && current != Error && current != Closing)
        return fail(FailureNumber::TcpAlreadyOpen,
                    QStringLiteral("The connection is already open or being opened"));
    if (m_port < 1 || m_port > 65535)
        return fail(FailureNumber::TcpInvalidPort,
                    QStringLiteral("Invalid remote port \"%1\" (1 to 65535)").arg(m_port));
    m_peerClosed = m_closed = false;
    if (!m_link && !openLink()) {
        m_error = true; // no connection can be made: the state reads Error, as for a refused one
        return;
    }
    m_link->abort();
    m_error = m_peerClosed = false;
    m_link->connectToHost(m_host, quint16(m_port));
}

void TcpClient::sendData(const QByteArray &data) {
    if (state() != Connected)
        return fail(FailureNumber::TcpNotConnected, QStringLiteral("The connection is not open"));
    m_link->write(data);
}

void TcpClient::close() {
    // A job just handed over may still sit in the socket's buffer: let it drain in the
    // background instead of dropping it; the component counts as closed at once.
    if (m_link) {
        if (m_link->state() == TcpLink::State::Connected && m_link->bytesToWrite() > 0)
            m_link->disconnectFromHost();
        else
            m_link->abort();
    }
    m_closed = true;
    m_error = m_peerClosed = false;
}

int TcpClient::state() const {
    if (m_closed)
        return Closed;
    if (m_error)
        return Error;
    if (m_peerClosed)
        return Closing;
    if (!m_link)
        return Closed;
    switch (m_link->state()) {
    case TcpLink::State::Unconnected:
        return Closed;
    case TcpLink::State::HostLookup:
        return ResolvingHost;
    case TcpLink::State::Connecting:
        return Connecting;
    case TcpLink::State::Connected:
        return Connected;
    case TcpLink::State::Bound:
        return Open;
    case TcpLink::State::Listening:
        return Listening;
    case TcpLink::State::Closing:
        return Closing;
    }
    return Error;
}
