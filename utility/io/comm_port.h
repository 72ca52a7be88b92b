#pragma once
// The serial-port component the window talks to (MSComm1): a port number, line settings, an
// open flag, an output queue drained without blocking, a receive buffer, the modem lines and
// one event, OnComm, raised on the user-interface thread while the port is open.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class FailureTrap;
class QSocketNotifier;
class QTimer;

class SerialPortComponent : public QObject {
    Q_OBJECT
public:
    // CommEvent codes.
    enum Event : int {
        EvSend = 1,
        EvReceive = 2,
        EvCTS = 3,
        EvDSR = 4,
        EvCD = 5,
        EvRing = 6,
        EvEOF = 7,
        EvBreak = 1001,
        EvCTSTimeout = 1002,
        EvDSRTimeout = 1003,
        EvFrame = 1004,
        EvOverrun = 1005,
        EvCDTimeout = 1006,
        EvRxOverflow = 1007,
        EvParity = 1008,
        EvTxFull = 1009,
    };

    using QObject::QObject;

    virtual void setCommPort(int number) = 0;
    virtual int commPort() const = 0;
    virtual void setSettings(const QString &settings) = 0;
    virtual QString settings() const = 0;
    virtual void setPortOpen(bool open) = 0;
    virtual bool portOpen() const = 0;
    virtual void setOutput(const QByteArray &bytes) = 0; // queued, sent without waiting
    virtual int outBufferCount() const = 0;
    virtual QByteArray input() = 0; // everything received so far; empties the buffer
    virtual int inBufferCount() const = 0;
    virtual bool ctsHolding() const = 0;
    virtual bool dsrHolding() const = 0;
    virtual int commEvent() const = 0; // the code of the event being reported

signals:
    void OnComm();
};

// Line settings "baud,parity,data bits,stop bits", e.g. "9600,n,8,1".
struct LineSettings {
    int baud = 115200;
    char parity = 'n'; // n, e, o, m, s
    int dataBits = 8;
    int stopBits = 1;
    static bool parse(const QString &text, LineSettings &out);
};

// Line error counters of the serial driver (break, framing, overrun, buffer overrun, parity).
struct LineErrorCounts {
    int brk = 0, frame = 0, overrun = 0, bufOverrun = 0, parity = 0;
};

// The real component on a termios device. COMn is the device the kit's port-name rule gives
// (qzcommon/port_names.h). Failures go to the utility's failure trap.
class CommPort : public SerialPortComponent {
    Q_OBJECT
public:
    explicit CommPort(FailureTrap &trap, QObject *parent = nullptr);
    ~CommPort() override;

    static QString devicePath(int number);

    void setCommPort(int number) override;
    int commPort() const override { return m_commPort; }
    void setSettings(const QString &settings) override;
    QString settings() const override { return m_settingsText; }
    void setPortOpen(bool open) override;
    bool portOpen() const override { return m_fd >= 0; }
    void setOutput(const QByteArray &bytes) override;
    int outBufferCount() const override;
    QByteArray input() override;
    int inBufferCount() const override { return int(m_in.size()); }
    bool ctsHolding() const override;
    bool dsrHolding() const override;
    int commEvent() const override { return m_event; }

    // The events for a change of the modem line bits (TIOCM_*; -1: no modem lines) and of the
    // line error counters between two looks.
    static QList<int> lineEvents(int before, int after);
    static QList<int> errorEvents(const LineErrorCounts &before, const LineErrorCounts &after);

    // How often the modem lines and line error counters are looked at while the port is open.
    static constexpr int PollIntervalMs = 50;

private:
    void open();
    void close();
    bool applySettings();
    void readAvailable();
    void writePending();
    void pollLines();
    void raiseEvent(int code);
    void fail(int number, const QString &description);
    int modemBits() const;
    std::optional<LineErrorCounts>
    errorCounts() const; // -1 when the device has no modem lines (pseudo-terminals)

    FailureTrap &m_trap;
    int m_commPort = 1;
    QString m_settingsText = QStringLiteral("115200,n,8,1");
    LineSettings m_settings;
    int m_fd = -1;
    QByteArray m_out;
    QByteArray m_in;
    int m_event = 0;
    int m_lastModemBits = -1;
    std::optional<LineErrorCounts> m_counters; // none when the driver keeps no counters
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer *m_poll = nullptr;
};
