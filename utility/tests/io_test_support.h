#pragma once
// Helpers shared by the I/O tests: a view that records what the I/O layer shows, a
// pseudo-terminal pair whose slave stands in for a serial port, and an environment variable
// set for one scope.
#include "io/io_view.h"
#include "recording_sink.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

// The I/O layer's view without a window: the caption (and every caption it was given), the
// status line and the message boxes, recorded.
class RecordingView : public IoView {
public:
    QString caption() const override { return m_caption; }
    void setCaption(const QString &caption) override {
        m_caption = caption;
        captions << caption;
    }
    void setStatusLine(const QString &text) override { statusLine = text; }
    MessageSink &messages() const override { return sink; }

    QStringList captions;
    QString statusLine;
    mutable RecordingSink sink;

private:
    QString m_caption;
};

// The master side is kept by the test; the slave's path is what the component opens.
class PtyPair {
public:
    PtyPair() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slavePath = QByteArray(ptsname(m_master));
    }
    ~PtyPair() {
        if (m_master >= 0)
            ::close(m_master);
    }
    bool ok() const { return !m_slavePath.isEmpty(); }
    QByteArray slavePath() const { return m_slavePath; }
    int master() const { return m_master; }

    void write(const QByteArray &bytes) const {
        [[maybe_unused]] const ssize_t n = ::write(m_master, bytes.constData(), size_t(bytes.size()));
    }
    // Reads what has arrived, waiting up to timeoutMs for the first byte.
    QByteArray read(int timeoutMs = 5000) const {
        QByteArray out;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, n);
            p.revents = 0;
            if (::poll(&p, 1, 50) <= 0)
                break;
        }
        return out;
    }

private:
    int m_master = -1;
    QByteArray m_slavePath;
};

// Sets an environment variable until the end of the scope, so that a check that fails early
// leaves it behind for no later test.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name) { qputenv(name, value); }
    ~ScopedEnv() { qunsetenv(m_name); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
};

// A pseudo-terminal standing in for serial port COMn while it lives.
class PtyComPort : public PtyPair {
public:
    explicit PtyComPort(int number)
        : m_name("QZ_COM" + QByteArray::number(number)), m_env(m_name.constData(), slavePath()) {}

private:
    QByteArray m_name;
    ScopedEnv m_env;
};
