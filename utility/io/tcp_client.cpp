#include "io/tcp_client.h"

#include "io/failure_trap.h"

#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The socket addresses getaddrinfo gives for host and port, each as its raw bytes; empty when
// the host is unknown (or, with numericOnly, not an address written in digits).
std::vector<QByteArray> resolve(const QByteArray &host, int port, bool numericOnly) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo *found = nullptr;
    std::vector<QByteArray> addresses;
    if (host.isEmpty() || getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return addresses;
    for (const addrinfo *a = found; a; a = a->ai_next)
        addresses.emplace_back(reinterpret_cast<const char *>(a->ai_addr), int(a->ai_addrlen));
    freeaddrinfo(found);
    return addresses;
}

bool peerGone(int error) {
    return error == ECONNRESET || error == EPIPE;
}
} // namespace

// A host name looked up on a worker thread: the answer is read on the window's thread once the
// worker has finished.
struct TcpClient::Lookup {
    QByteArray host;
    int port = 0;
    std::vector<QByteArray> addresses;
};

TcpClient::TcpClient(FailureTrap &trap, QObject *parent) : QObject(parent), m_trap(trap) {}

TcpClient::~TcpClient() {
    drop();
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
    drop();
    m_error = m_peerClosed = m_closed = false;
    // An address written in digits is connected to at once; a name is looked up first, off the
    // window's thread (a name server may take seconds to answer).
    m_addresses = resolve(m_host.toUtf8(), m_port, true);
    if (m_addresses.empty())
        startLookup();
    else
        connectNext();
}

void TcpClient::startLookup() {
    m_phase = Phase::Resolving;
    auto lookup = std::make_shared<Lookup>();
    lookup->host = m_host.toUtf8();
    lookup->port = m_port;
    QThread *worker =
        QThread::create([lookup] { lookup->addresses = resolve(lookup->host, lookup->port, false); });
    const quint64 attempt = m_attempt;
    connect(worker, &QThread::finished, this, [this, lookup, attempt] {
        if (attempt != m_attempt || m_phase != Phase::Resolving)
            return; // closed or started again meanwhile
        m_addresses = std::move(lookup->addresses);
        connectNext();
    });
    // The worker is not owned by the client: a client closed or gone meanwhile leaves it to end
    // on its own.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Tries the addresses in turn until one takes the connection or starts connecting; with none
// left the attempt failed.
void TcpClient::connectNext() {
    while (!m_addresses.empty()) {
        const QByteArray address = m_addresses.front();
        m_addresses.erase(m_addresses.begin());
        const auto *to = reinterpret_cast<const sockaddr *>(address.constData());
        const int fd = ::socket(to->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        int result;
        do
            result = ::connect(fd, to, socklen_t(address.size()));
        while (result < 0 && errno == EINTR);
        if (result < 0 && errno != EINPROGRESS) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_readable = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        m_readable->setEnabled(false);
        connect(m_readable, &QSocketNotifier::activated, this, &TcpClient::readAvailable);
        m_writable = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
        connect(m_writable, &QSocketNotifier::activated, this, &TcpClient::socketWritable);
        m_phase = Phase::Connecting; // a connection made at once is taken up when writable too
        return;
    }
    m_phase = Phase::Idle;
    m_error = true;
}

void TcpClient::socketWritable() {
    if (m_phase != Phase::Connecting) {
        writePending();
        return;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
        error = errno;
    if (error != 0) {
        // This address refused or could not be reached: the next one, if any.
        std::vector<QByteArray> rest = std::move(m_addresses);
        drop();
        m_addresses = std::move(rest);
        connectNext();
        return;
    }
    m_phase = Phase::Connected;
    m_writable->setEnabled(false);
    m_readable->setEnabled(true);
}

void TcpClient::readAvailable() {
    QByteArray got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            got.append(buffer, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        lostConnection(n == 0 ? ECONNRESET : errno); // n == 0: the peer closed its side
        break;
    }
    if (!got.isEmpty())
        emit received(got);
}

void TcpClient::sendData(const QByteArray &data) {
    if (state() != Connected)
        return fail(FailureNumber::TcpNotConnected, QStringLiteral("The connection is not open"));
    m_out += data;
    writePending();
}

// Hands the system as much as it takes now; the rest waits until the socket is writable again.
void TcpClient::writePending() {
    while (!m_out.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL);
        if (n > 0) {
            m_out.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writable->setEnabled(true);
            return;
        }
        const int error = errno;
        m_out.clear();
        lostConnection(error);
        break;
    }
    if (m_writable)
        m_writable->setEnabled(false);
    if (m_closed)
        drop(); // closed while bytes were still going out: they are all out now
}

// The connection is over: the peer closed it (Closing until Close()), or it failed (Error).
void TcpClient::lostConnection(int error) {
    if (peerGone(error))
        m_peerClosed = true;
    else
        m_error = true;
    if (m_readable)
        m_readable->setEnabled(false);
    if (m_closed)
        drop();
}

void TcpClient::close() {
    // A job just handed over may still wait to go out: let it drain in the background instead of
    // dropping it; the component counts as closed at once.
    const bool draining = m_phase == Phase::Connected && !m_out.isEmpty() && !m_error && !m_peerClosed;
    if (draining)
        m_readable->setEnabled(false);
    else
        drop();
    m_closed = true;
    m_error = m_peerClosed = false;
}

// Closes the socket at once; bytes not yet out are dropped and a lookup under way is ignored.
void TcpClient::drop() {
    ++m_attempt;
    // The notifiers go when control is back in the event loop: this may run inside one of
    // their own signals. Switched off, they no longer watch the socket closed below.
    for (QSocketNotifier *notifier : {m_readable, m_writable}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readable = m_writable = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    m_addresses.clear();
    m_phase = Phase::Idle;
}

int TcpClient::state() const {
    if (m_closed)
        return Closed;
    if (m_error)
        return Error;
    if (m_peerClosed)
        return Closing;
    switch (m_phase) {
    case Phase::Idle:
        return Closed;
    case Phase::Resolving:
        return ResolvingHost;
    case Phase::Connecting:
        return Connecting;
    case Phase::Connected:
        return Connected;
    }
    return Error;
}
