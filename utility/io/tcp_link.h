#pragma once
// One TCP connection as the window's TCP client drives it. The Qt Network implementation
// lives in the module qzbmp_tcp.so, which the client loads at its first connection, so the
// program does not map the network libraries (and theirs) at every start.
//
// Only Qt Core types cross between the program and the module, and no signals: events come
// back through the plain callbacks given at creation, on the thread that drives the link.
#include <QByteArray>
#include <QString>
#include <functional>

class TcpLink {
public:
    // The socket states the client maps to its state codes (those of QAbstractSocket).
    enum class State { Unconnected, HostLookup, Connecting, Connected, Bound, Listening, Closing };

    struct Events {
        std::function<void(const QByteArray &bytes)> received; // bytes the peer sent
        std::function<void()> peerClosed;                       // the peer closed the connection
        std::function<void()> failed;                           // refused, unreachable, timed out, ...
    };

    virtual ~TcpLink() = default;
    virtual void connectToHost(const QString &host, quint16 port) = 0; // returns at once
    virtual void write(const QByteArray &data) = 0;                     // queued, then flushed
    virtual void disconnectFromHost() = 0; // closes once the queued bytes are out
    virtual void abort() = 0;              // closes at once, dropping what is queued
    virtual State state() const = 0;
    virtual qint64 bytesToWrite() const = 0;
};

// The module's one export: makes a link, or returns nullptr when the program was built
// against another layout of this interface (a module left from another build).
constexpr int TcpLinkInterfaceVersion = 1;
using TcpLinkFactory = TcpLink *(*)(int interfaceVersion, const TcpLink::Events &events);
inline constexpr const char TcpLinkFactoryName[] = "qzbmpCreateTcpLink";
inline constexpr const char TcpLinkModuleFileName[] = "qzbmp_tcp.so";
