#pragma once
// The rules of the NV image page that need no widget: which files the browser lists and how
// each kind is converted, how a browsed file becomes a list item, the registration number
// check, reading the baud rate, and the texts the definition shows.
#include "io/printer_library.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace nvimage {

// The file patterns File1 lists (letter case does not count): BMP files and the image files
// (PNG, JPEG) the printer library converts itself.
QStringList browserNameFilters();

// The image files (PNG, JPEG, anything that is no BMP) by the kit's one rule for logo files
// (qzcommon/picture_kind.h): a file's first bytes, or its name when it cannot be read.
bool isImageFile(const QString &path);

// How a listed file becomes dots: BMP files by the classic rules (the library's darkness
// threshold, no scaling), image files by Floyd-Steinberg, scaled down to dotsPerLine when wider.
ImageConversion conversionFor(const QString &path, int dotsPerLine);

// The printer's dots per line as chosen on the Print Test page.
inline constexpr int narrowDotsPerLine = 512;
inline constexpr int wideDotsPerLine = 576;

// What an image result code of the library means, as a technician reads it.
QString imageProblem(int result);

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
// An image file the library could not convert while registering it: the registration error,
// then the file and what is wrong with it.
QString imageRegistrationErrorMessage(int result, const QString &path);
// A PNG or JPEG file listed while the printer library has no image exports.
QString noImageExportsMessage(int lastResult);
QString defineErrorMessage(int lastResult);
QString definedMessage(int files);
QString defineCaption();
QString duplicateMessage();
QString rangeMessage();
QString clearQuestion();
QString clearTitle();

} // namespace nvimage
