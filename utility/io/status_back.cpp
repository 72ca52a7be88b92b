/*
 * Cuts the received byte stream into four-byte status blocks and turns bytes, the drawer state and
 * port events into display text. The only memory between calls is what the caller passes in:
 * frameStatus leaves an unfinished block in pending, so successive chunks of one stream must come
 * with the same buffer and in order of arrival.
 */
#include "io/status_back.h"

#include "io/comm_port.h"

#include <utility>

namespace statusback {

QByteArray asbOnJob() {
    return QByteArray("\x1d\x61\xff", 3);
}
QByteArray asbOffJob() {
    // The explicit length keeps the final NUL, which a length taken from the C string would lose.
    return QByteArray("\x1d\x61\x00", 3);
}

QString hexText(const QByteArray &chunk) {
    QString text;
    text.reserve(chunk.size() * 4);
    // Without the cast a byte such as FF would become a negative number where char is signed.
    for (const char c : chunk)
        text += QString::number(static_cast<unsigned char>(c), 16).toUpper() + QLatin1String("h ");
    return text;
}

void appendHistory(QString &box, const QString &text) {
    // Tested before the append, so a box of 8191 characters still takes the whole text and may end
    // above the limit.
    if (box.size() >= historyLimit)
        box.remove(0, historyDrop);
    box += text;
}

bool startsBlock(unsigned char b) {
    return (b & 0x93) == 0x10;
}

bool continuesBlock(unsigned char b) {
    // Bit 4 is set in a first byte and clear in the other three, so no byte passes both tests;
    // that is how frameStatus finds the next block after a loss.
    return (b & 0x90) == 0x00;
}

// With pending empty, the chunk 14 00 00 0F 41 (hex) gives the block 14 00 00 0F and then 41 as a
// stray piece. The chunk 14 00 alone gives nothing and leaves both bytes in pending, which holds
// at most three bytes on return.
QList<StatusPiece> frameStatus(QByteArray &pending, const QByteArray &chunk) {
    QList<StatusPiece> pieces;
    QByteArray stray;
    const auto listStray = [&] {
        if (!stray.isEmpty())
            pieces.append({std::exchange(stray, {}), false});
    };
    for (const char c : chunk) {
        const auto b = static_cast<unsigned char>(c);
        if (!pending.isEmpty()) {
            if (continuesBlock(b)) {
                pending += c;
                if (pending.size() == 4)
                    pieces.append({std::exchange(pending, {}), true});
                continue;
            }
            pieces.append({std::exchange(pending, {}), false}); // cut short: it cannot complete
        }
        // The byte that cut a block short comes here too, as it may itself start the next one.
        if (startsBlock(b)) {
            // Strays go out before the block opens, which keeps the pieces in order of arrival;
            // while a block is pending, stray is empty.
            listStray();
            pending = QByteArray(1, c);
        } else {
            stray += c;
        }
    }
    listStray();
    return pieces;
}

std::optional<DrawerState> decodeDrawerState(const QByteArray &rxBuffer) {
    if (rxBuffer.isEmpty())
        return std::nullopt;
    if (static_cast<unsigned char>(rxBuffer.front()) == 20)
        return DrawerState{QStringLiteral("CLOSE"), QColor(192, 255, 255)};
    return DrawerState{QStringLiteral("OPEN "), QColor(255, 192, 255)};
}

QString serialEventText(int code, bool cts, bool dsr) {
    const auto line = [](bool high) { return high ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); };
    switch (code) {
    case SerialPortComponent::EvSend:
    case SerialPortComponent::EvReceive:
        return {};
    case SerialPortComponent::EvCTS:
        return QStringLiteral("Change in CTS Detected.") + line(cts);
    case SerialPortComponent::EvDSR:
        return QStringLiteral("Change in DSR Detected...") + line(dsr);
    case SerialPortComponent::EvCD:
        return QStringLiteral("Change in CD Detected");
    case SerialPortComponent::EvRing:
        return QStringLiteral("The Phone is Ringing");
    case SerialPortComponent::EvEOF:
        return QStringLiteral("End of File Detected");
    case SerialPortComponent::EvBreak:
        return QStringLiteral("Break Received");
    case SerialPortComponent::EvCTSTimeout:
        return QStringLiteral("CTS Timeout");
    case SerialPortComponent::EvDSRTimeout:
        return QStringLiteral("DSR Timeout");
    case SerialPortComponent::EvFrame:
        return QStringLiteral("Framing Error");
    case SerialPortComponent::EvOverrun:
        return QStringLiteral("Overrun Error");
    case SerialPortComponent::EvCDTimeout:
        return QStringLiteral("Carrier Detect Timeout");
    case SerialPortComponent::EvRxOverflow:
        return QStringLiteral("Receive Buffer Overflow");
    case SerialPortComponent::EvParity:
        return QStringLiteral("Parity Error");
    case SerialPortComponent::EvTxFull:
        return QStringLiteral("Transmit Buffer Full");
    default:
        return QStringLiteral("Unknown error or event ") + QString::number(code);
    }
}

} // namespace statusback
