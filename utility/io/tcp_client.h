#pragma once
// The window's TCP client component (Winsock1): a remote host and port, connect, send, close
// and the classic state codes the connection status display distinguishes.
// It works on the system's sockets and the event loop's socket notifiers, so the program does
// not load a network library at start-up: most sessions never use TCP, and those libraries were
// a tenth of the window's start.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class FailureTrap;
class QSocketNotifier;

class TcpClient : public QObject {
    Q_OBJECT
public:
    enum State : int {
        Closed = 0,
        Open = 1,
        Listening = 2,
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        Closing = 8, // the peer closed the connection; Close() completes it
        Error = 9,   // the connection failed (refused, unreachable, timed out, unknown host)
    };

    explicit TcpClient(FailureTrap &trap, QObject *parent = nullptr);
    ~TcpClient() override;

    void setRemoteHost(const QString &host) { m_host = host; }
    QString remoteHost() const { return m_host; }
    void setRemotePort(int port) { m_port = port; }
    int remotePort() const { return m_port; }

    void connectToRemote();                // Connect: starts connecting, returns at once
    void sendData(const QByteArray &data); // SendData: queued on the open connection
    void close();                          // Close: back to the closed state
    int state() const;

signals:
    // Bytes the peer sent on the connection.
    void received(const QByteArray &bytes);

private:
    enum class Phase { Idle, Resolving, Connecting, Connected };
    struct Lookup;

    void fail(int number, const QString &description);
    void startLookup();
    void connectNext();
    void socketWritable();
    void readAvailable();
    void writePending();
    void lostConnection(int error);
    void drop();

    FailureTrap &m_trap;
    QString m_host;
    int m_port = 0;
    int m_fd = -1;
    Phase m_phase = Phase::Idle;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    std::vector<QByteArray> m_addresses; // socket addresses still to try, in the resolver's order
    QByteArray m_out;                    // bytes handed over and not yet taken by the system
    quint64 m_attempt = 0;               // a lookup's answer counts only for its own attempt
    bool m_error = false;
    bool m_peerClosed = false;
    bool m_closed = true; // Close() was called (the socket may still be draining)
};
