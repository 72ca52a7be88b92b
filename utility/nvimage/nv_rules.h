#pragma once
// The rules of the NV image page that need no widget: how a browsed file becomes a list item,
// the registration number check, reading the baud rate, and the texts the definition shows.
#include <QString>
#include <QStringList>
#include <optional>

namespace nvimage {

// The list item for file name in directory dir: the full path, one "/" between the two.
QString listItemPath(const QString &dir, const QString &name);

// Items are compared exactly (letter case counts).
bool isListed(const QStringList &items, const QString &path);

// Text2 check: true when the text reads as a number outside 0..255. Text that is not a number
// (the box's own caption, an empty box) is not a registration number and is left alone.
bool registrationNumberOutOfRange(const QString &text);

// The baud list's text as a 32-bit integer; nullopt when it is not one.
std::optional<qint32> baudFromText(const QString &text);

// The TCP port on which the library reaches a printer given by address.
inline constexpr qint32 printerTcpPort = 9100;

QString emptyListMessage();
QString registrationErrorMessage(int lastResult);
QString defineErrorMessage(int lastResult);
QString definedMessage(int files);
QString defineCaption();
QString duplicateMessage();
QString rangeMessage();
QString clearQuestion();
QString clearTitle();

} // namespace nvimage
