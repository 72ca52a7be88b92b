#pragma once
// The utility's state record: the values that outlive one event. QzBmp owns the one instance;
// the I/O layer and the window's controllers share it by reference.
#include <QByteArray>
#include <QString>
#include <QVariant>

struct SessionState {
    QString portName;    // the current port name
    QVariant nowState;   // empty, or the TCP socket state last shown (7 = connected)
    QByteArray rxBuffer; // status bytes received and not yet decoded
    qint16 Pi = 0;       // receipt counter
    qint16 CPL = 0;      // characters per printed line
};
