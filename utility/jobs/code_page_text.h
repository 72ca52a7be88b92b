#pragma once
// Text typed into the window, encoded for the printer's selected code page. Each entry of the
// code page list names its character set after the dash ("17 - 866 Cyrillic" is code page
// 866; the number before the dash is only the printer's table number); glibc's iconv converts.
#include <QByteArray>
#include <QString>

namespace CodePages {

// The iconv name of the character set an entry names ("CP866"); empty when the entry names
// none by number (Katakana, the Thai tables, "437G Greek", "Else").
QByteArray charsetOf(const QString &entry);

// Whether iconv can convert text for the entry.
bool hasConverter(const QString &entry);

// ASCII characters as they are; every other character as the entry's character set has it,
// "?" where the set lacks it or where there is no converter for the entry.
QByteArray encodeText(const QString &text, const QString &entry);

} // namespace CodePages
