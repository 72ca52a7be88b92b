#pragma once
// A serial-port component for tests: no device behind it. Output is collected, the modem
// lines and the output buffer count are set by the test, and events are raised on demand.
#include "io/comm_port.h"
#include "io/failure_trap.h"

#include <QList>

class FakeSerialPort : public SerialPortComponent {
    Q_OBJECT
public:
    using SerialPortComponent::SerialPortComponent;

    void setCommPort(int number) override { m_commPort = number; }
    int commPort() const override { return m_commPort; }
    void setSettings(const QString &settings) override { m_settings = settings; }
    QString settings() const override { return m_settings; }
    void setPortOpen(bool open) override {
        if ((open && refuseOpen) || (!open && refuseClose))
            return;
        m_open = open;
        ++(open ? opens : closes);
    }
    bool portOpen() const override { return m_open; }
    void setOutput(const QByteArray &bytes) override {
        if (failOutputInto) // a write the device refuses, recorded as the real component does
            return failOutputInto->raise(FailureNumber::CommWriteFailed, QStringLiteral("CommPort"),
                                         QStringLiteral("Writing to the port failed: Input/output error"));
        written.append(bytes);
    }
    int outBufferCount() const override { return stuckOutput; }
    QByteArray input() override {
        QByteArray bytes;
        bytes.swap(received);
        return bytes;
    }
    int inBufferCount() const override { return int(received.size()); }
    bool ctsHolding() const override { return cts; }
    bool dsrHolding() const override { return dsr; }
    int commEvent() const override { return m_event; }

    // Raises one event as the real component would (only while open).
    void raise(int code) {
        if (!m_open)
            return;
        m_event = code;
        emit OnComm();
    }

    bool cts = true;
    bool dsr = true;
    bool refuseOpen = false;               // the device cannot be opened
    bool refuseClose = false;              // the device cannot be closed
    int stuckOutput = 0;                   // what outBufferCount reports: > 0 means the printer takes nothing
    FailureTrap *failOutputInto = nullptr; // set: Output fails and records into this trap
    QByteArray written;                    // everything assigned to Output
    QByteArray received;                   // what input() hands out next
    int opens = 0;
    int closes = 0;

private:
    int m_commPort = 1;
    QString m_settings = QStringLiteral("115200,n,8,1");
    bool m_open = false;
    int m_event = 0;
};
