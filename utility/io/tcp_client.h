#pragma once
// The window's TCP client component (Winsock1): a remote host and port, connect, send, close
// and the classic state codes the connection status display distinguishes. The socket itself
// (a QTcpSocket) is in the module qzbmp_tcp.so, loaded at the first connection.
#include <QObject>
#include <QString>
#include <memory>

class FailureTrap;
class TcpLink;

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
        Error = 9,   // the connection failed (refused, unreachable, timed out)
    };

    explicit TcpClient(FailureTrap &trap, QObject *parent = nullptr);
    ~TcpClient() override;

    void setRemoteHost(const QString &host) { m_host = host; }
    QString remoteHost() const { return m_host; }
    void setRemotePort(int port) { m_port = port; }
    int remotePort() const { return m_port; }
    // Where qzbmp_tcp.so is looked for: this folder, then the install's module folder from it.
    // Empty (the default) means the program's own folder.
    void setModuleFolder(const QString &folder) { m_moduleFolder = folder; }

    void connectToRemote();                // Connect: starts connecting, returns at once
    void sendData(const QByteArray &data); // SendData: queued on the open connection
    void close();                          // Close: back to the closed state
    int state() const;

signals:
    // Bytes the peer sent on the connection.
    void received(const QByteArray &bytes);

private:
    void fail(int number, const QString &description);
    bool openLink();

    FailureTrap &m_trap;
    std::unique_ptr<TcpLink> m_link; // made at the first connection
    QString m_moduleFolder;
    QString m_host;
    int m_port = 0;
    bool m_error = false;
    bool m_peerClosed = false;
    bool m_closed = true; // Close() was called (the socket may still be draining)
};
