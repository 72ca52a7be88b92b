// The module qzbmp_tcp.so: the TCP link on QTcpSocket. It links Qt Network; the program loads
// it at the first TCP connection (io/tcp_client.cpp).
#include "io/tcp_link.h"

#include <QTcpSocket>

namespace {

// Holds one socket by value and turns its signals into the callbacks copied from Events; an empty
// callback is skipped. The callbacks run inside the socket's own signal, so they must not delete
// the link.
class QtTcpLink final : public TcpLink {
public:
    explicit QtTcpLink(const Events &events) : m_events(events) {
        QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &m_socket,
                         [this](QAbstractSocket::SocketError error) {
                             // Qt reports a close by the peer as an error. Sorting it out here
                             // lets TcpClient show Closing instead of Error.
                             if (error == QAbstractSocket::RemoteHostClosedError) {
                                 if (m_events.peerClosed)
                                     m_events.peerClosed();
                             } else if (m_events.failed) {
                                 m_events.failed();
                             }
                         });
        QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket, [this] {
            // TCP keeps no message boundaries: one reply may arrive in several calls, or several
            // replies in one.
            const QByteArray bytes = m_socket.readAll();
            if (m_events.received)
                m_events.received(bytes);
        });
    }

    ~QtTcpLink() override {
        // No event reaches the owner once it lets go of the link.
        QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
        // Unsent bytes are lost here, so a link that is still draining after disconnectFromHost()
        // must be kept alive until it is done.
        m_socket.abort();
    }

    void connectToHost(const QString &host, quint16 port) override { m_socket.connectToHost(host, port); }

    void write(const QByteArray &data) override {
        m_socket.write(data);
        // Hands the system what it will take now, without waiting for the event loop; the rest
        // stays counted in bytesToWrite(), which TcpClient::close() checks.
        m_socket.flush();
    }

    void disconnectFromHost() override { m_socket.disconnectFromHost(); }
    void abort() override { m_socket.abort(); }

    State state() const override {
        switch (m_socket.state()) {
        case QAbstractSocket::UnconnectedState:
            return State::Unconnected;
        case QAbstractSocket::HostLookupState:
            return State::HostLookup;
        case QAbstractSocket::ConnectingState:
            return State::Connecting;
        case QAbstractSocket::ConnectedState:
            return State::Connected;
        case QAbstractSocket::BoundState:
            return State::Bound;
        case QAbstractSocket::ListeningState:
            return State::Listening;
        case QAbstractSocket::ClosingState:
            return State::Closing;
        }
        return State::Unconnected;
    }

    qint64 bytesToWrite() const override { return m_socket.bytesToWrite(); }

private:
    Events m_events;
    QTcpSocket m_socket;
};

} // namespace

// C linkage keeps the name unmangled, so that dlsym finds it under TcpLinkFactoryName.
extern "C" __attribute__((visibility("default"))) TcpLink *qzbmpCreateTcpLink(int interfaceVersion,
                                                                               const TcpLink::Events &events) {
    // Checked before events is touched, since its layout may differ in a program from another
    // build.
    if (interfaceVersion != TcpLinkInterfaceVersion)
        return nullptr;
    // The caller owns the link; TcpClient keeps it in a unique_ptr.
    return new QtTcpLink(events);
}

// The export's type is the one the program resolves.
static_assert(std::is_same_v<decltype(&qzbmpCreateTcpLink), TcpLinkFactory>);
