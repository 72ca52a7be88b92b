#pragma once
// Automatic status back and serial line events: the pure pieces behind the "CR / Status Back"
// tab. Nothing here touches a widget or a port, so every rule can be checked as a table.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace statusback {

// GS a 255 / GS a 0: switch the printer's automatic status back on for every status kind, or off.
QByteArray asbOnJob();
QByteArray asbOffJob();

// One received chunk as the history box lists it: each byte in capital hex without leading
// zeros, followed by "h " (20 0 0 15 -> "14h 0h 0h Fh ").
QString hexText(const QByteArray &chunk);

// The history box keeps at most about this many characters: once it holds historyLimit or
// more, the oldest historyDrop characters are dropped before the next line is appended.
inline constexpr qsizetype historyLimit = 8192;
inline constexpr qsizetype historyDrop = 4096;
void appendHistory(QString &box, const QString &text);

// Automatic status back blocks are four bytes: the first has b & 0x93 == 0x10, each of the
// three others b & 0x90 == 0x00.
bool startsBlock(unsigned char b);
bool continuesBlock(unsigned char b);

// A piece of received bytes as the history box lists it: a complete status block (decoded)
// or bytes listed on their own (not decoded).
struct StatusPiece {
    QByteArray bytes;
    bool block = false;
    bool operator==(const StatusPiece &) const = default;
};
// Reassembles blocks from a received chunk: returns the pieces that are complete, in order;
// pending keeps the first bytes of a block still waiting for the rest. A block cut short by a
// byte that cannot continue it is listed on its own at once; bytes that cannot start a block
// are listed on their own, a run of them as one piece.
QList<StatusPiece> frameStatus(QByteArray &pending, const QByteArray &chunk);
// How long the first bytes of a block wait for the rest before they are listed on their own.
inline constexpr int partialBlockWaitMs = 2000;

// The drawer state shown in lblCRstatus, decoded from the first status byte: 20 (drawer pin
// high, online, cover closed) reads "CLOSE", anything else "OPEN ". No bytes, no state.
struct DrawerState {
    QString caption;
    QColor background;
    bool operator==(const DrawerState &) const = default;
};
std::optional<DrawerState> decodeDrawerState(const QByteArray &rxBuffer);

// The status line text for one serial-port component event (SerialPortComponent::Event);
// empty for sent and received bytes, which have none.
// cts and dsr are the modem lines as they stand when the event is handled.
QString serialEventText(int code, bool cts, bool dsr);

} // namespace statusback
