#include "io/tcp_client.h"

#include "io/failure_trap.h"

#include <QTcpSocket>

TcpClient::TcpClient(FailureTrap &trap, QObject *parent)
    : QObject(parent), m_trap(trap), m_socket(new QTcpSocket(this)) {
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            m_peerClosed = true;
        else
            m_error = true;
    });
    connect(m_socket, &QIODevice::readyRead, this, [this] { emit received(m_socket->readAll()); });
}

TcpClient::~TcpClient() {
    m_socket->abort();
}

void TcpClient::fail(int number, const QString &description) {
    m_trap.raise(number, QStringLiteral("TcpClient"), description);
}

void TcpClient::connectToRemote() {
    const int current = state();
    if (current != Closed && current != Error && current != Closing)
        return fail(FailureNumber::TcpAlreadyOpen,
                    QStringLiteral("The connection is already open or being opened"));
    if (m_port < 1 || m_port > 65535)
        return fail(FailureNumber::TcpInvalidPort,
                    QStringLiteral("Invalid remote port \"%1\" (1 to 65535)").arg(m_port));
    m_socket->abort();
    m_error = m_peerClosed = m_closed = false;
    m_socket->connectToHost(m_host, quint16(m_port));
}

void TcpClient::sendData(const QByteArray &data) {
    if (state() != Connected)
        return fail(FailureNumber::TcpNotConnected, QStringLiteral("The connection is not open"));
    m_socket->write(data);
    m_socket->flush();
}

void TcpClient::close() {
    // A job just handed over may still sit in the socket's buffer: let it drain in the
    // background instead of dropping it; the component counts as closed at once.
    if (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesToWrite() > 0)
        m_socket->disconnectFromHost();
    else
        m_socket->abort();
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
    switch (m_socket->state()) {
    case QAbstractSocket::UnconnectedState:
        return Closed;
    case QAbstractSocket::HostLookupState:
        return ResolvingHost;
    case QAbstractSocket::ConnectingState:
        return Connecting;
    case QAbstractSocket::ConnectedState:
        return Connected;
    case QAbstractSocket::BoundState:
        return Open;
    case QAbstractSocket::ListeningState:
        return Listening;
    case QAbstractSocket::ClosingState:
        return Closing;
    }
    return Error;
}
