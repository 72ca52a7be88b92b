#include "status_back.h"

namespace statusback {

QByteArray asbOnJob() { return QByteArray("\x1d\x61\xff", 3); }
QByteArray asbOffJob() { return QByteArray("\x1d\x61\x00", 3); }

QString hexText(const QByteArray &chunk)
{
    QString text;
    text.reserve(chunk.size() * 4);
    for (const char c : chunk)
        text += QString::number(static_cast<unsigned char>(c), 16).toUpper() + QLatin1String("h ");
    return text;
}

void appendHistory(QString &box, const QString &text)
{
    if (box.size() >= historyLimit)
        box.remove(0, historyDrop);
    box += text;
}

std::optional<DrawerState> decodeDrawerState(const QByteArray &rxBuffer)
{
    if (rxBuffer.isEmpty())
        return std::nullopt;
    if (static_cast<unsigned char>(rxBuffer.front()) == 20)
        return DrawerState{QStringLiteral("CLOSE"), QColor(192, 255, 255)};
    return DrawerState{QStringLiteral("OPEN "), QColor(255, 192, 255)};
}

QString serialEventText(int code, bool cts, bool dsr)
{
    const auto line = [](bool high) { return high ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); };
    switch (code) {
    case EvSend:
    case EvReceive:
        return {};
    case EvCts:
        return QStringLiteral("Change in CTS Detected.") + line(cts);
    case EvDsr:
        return QStringLiteral("Change in DSR Detected...") + line(dsr);
    case EvCd:
        return QStringLiteral("Change in CD Detected");
    case EvRing:
        return QStringLiteral("The Phone is Ringing");
    case EvEof:
        return QStringLiteral("End of File Detected");
    case ErBreak:
        return QStringLiteral("Break Received");
    case ErCtsTimeout:
        return QStringLiteral("CTS Timeout");
    case ErDsrTimeout:
        return QStringLiteral("DSR Timeout");
    case ErFrame:
        return QStringLiteral("Framing Error");
    case ErOverrun:
        return QStringLiteral("Overrun Error");
    case ErCdTimeout:
        return QStringLiteral("Carrier Detect Timeout");
    case ErRxOver:
        return QStringLiteral("Receive Buffer Overflow");
    case ErRxParity:
        return QStringLiteral("Parity Error");
    case ErTxFull:
        return QStringLiteral("Transmit Buffer Full");
    default:
        return QStringLiteral("Unknown error or event ") + QString::number(code);
    }
}

} // namespace statusback
