// The printer library's result codes in words, as a technician reads them: one text per code for
// the command-line tool's messages and the test utility's notes and message boxes.
#pragma once

#include <string>

namespace qz::common {

// sendx, sendy, rwPP and PrnBitmap: "sent", "the port could not be opened (library result 1)"...
std::string sendResultWords(int result);

// DefBitmap: what kept the BMP files from being defined, with the library result.
std::string defineResultWords(int result);

// qzImageBlock, qzImagePreview and qzRegImage: what is wrong with the file ("converted" for 0);
// "image result N" for a code the library does not name.
std::string imageResultWords(int result);

// The library's name of an image result ("QZ_IMAGE_CORRUPT"); empty for a code it does not name.
const char *imageResultName(int result);

} // namespace qz::common
