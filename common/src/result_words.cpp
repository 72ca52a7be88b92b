/*
 * Maps the library's result codes to fixed phrases through one switch for each family of calls.
 * The families are kept apart because their codes overlap: 2 is a failed write when sending but an
 * unusable file when defining. A code without a case still yields its number, so a message built
 * from these texts is not left blank.
 */
#include "qzcommon/result_words.h"

#include "qz4100.h"

namespace qz::common {

// Takes the result of a send only; the numbers in the texts are typed out by hand, so they must be
// kept equal to the constants of qz4100.h.
std::string sendResultWords(int result) {
    switch (result) {
    case QZ_SEND_OK:
        return "sent";
    case QZ_SEND_OPEN_FAILED:
        return "the port could not be opened (library result 1)";
    case QZ_SEND_IO_FAILED:
        return "a write to the port failed (library result 2)";
    default:
        return "library result " + std::to_string(result);
    }
}

// The phrases that begin with "it" speak of the BMP file, so the text around them has to name that
// file.
std::string defineResultWords(int result) {
    switch (result) {
    case QZ_DEF_BAD_FILE:
        return "it cannot be opened, is not a BMP, or has a width or height of 0 (library result 2)";
    case QZ_DEF_NO_MEMORY:
        return "no memory for the message (library result 3)";
    case QZ_DEF_SEND_FAILED:
        return "sending failed: the port could not be opened or a write failed (library result 4)";
    case QZ_DEF_NO_PORT:
        return "no port (library result 5)";
    case QZ_DEF_CONVERT_FAILED:
        return "it cannot be converted: unsupported bits per pixel, or its pixel data does not match its "
               "header (library result 6)";
    case QZ_DEF_NOTHING:
        return "nothing to define (library result 7)";
    case QZ_DEF_LIST_FULL:
        return "the list already holds 255 files (library result 257)";
    case QZ_REG_PATH_TOO_LONG:
        return "the path is longer than 511 characters (library result 258)";
    // The bare number is kept, so an unlisted code can still be looked up.
    default:
        return "library result " + std::to_string(result);
    }
}

std::string imageResultWords(int result) {
    switch (result) {
    case QZ_IMAGE_OK:
        return "converted";
    case QZ_IMAGE_CANNOT_OPEN:
        return "missing, unreadable or not a regular file";
    case QZ_IMAGE_NO_MEMORY:
        return "not enough memory to convert it";
    case QZ_IMAGE_UNSUPPORTED:
        return "not a PNG, JPEG or BMP picture, or a kind of one the decoder refuses";
    case QZ_IMAGE_CORRUPT:
        return "the picture is damaged or cut short: it could not be read to its end";
    case QZ_IMAGE_TOO_LARGE:
        // Both limits come from the library's constants, so the text follows when they change.
        return "too large: more than " + std::to_string(QZ_IMAGE_MAX_PIXELS) + " pixels or a side over " +
               std::to_string(QZ_IMAGE_MAX_SIDE) +
               " (refused before decoding), or too large for an NV image after scaling";
    case QZ_IMAGE_BAD_ARGUMENTS:
        return "the conversion refused its settings";
    case QZ_IMAGE_LIST_FULL:
        return "the list already holds 255 pictures";
    case QZ_IMAGE_PATH_TOO_LONG:
        return "the path is longer than 511 characters";
    default:
        return "image result " + std::to_string(result);
    }
}

// Returns string literals: the caller must not free them, and they stay valid for the whole run.
const char *imageResultName(int result) {
    switch (result) {
    case QZ_IMAGE_OK:
        return "QZ_IMAGE_OK";
    case QZ_IMAGE_CANNOT_OPEN:
        return "QZ_IMAGE_CANNOT_OPEN";
    case QZ_IMAGE_NO_MEMORY:
        return "QZ_IMAGE_NO_MEMORY";
    case QZ_IMAGE_UNSUPPORTED:
        return "QZ_IMAGE_UNSUPPORTED";
    case QZ_IMAGE_CORRUPT:
        return "QZ_IMAGE_CORRUPT";
    case QZ_IMAGE_TOO_LARGE:
        return "QZ_IMAGE_TOO_LARGE";
    case QZ_IMAGE_BAD_ARGUMENTS:
        return "QZ_IMAGE_BAD_ARGUMENTS";
    case QZ_IMAGE_BUFFER_SMALL:
        return "QZ_IMAGE_BUFFER_SMALL";
    case QZ_IMAGE_LIST_FULL:
        return "QZ_IMAGE_LIST_FULL";
    case QZ_IMAGE_PATH_TOO_LONG:
        return "QZ_IMAGE_PATH_TOO_LONG";
    // An unknown code gives an empty string, not a null pointer, so the result can be streamed or
    // compared without a null check.
    default:
        return "";
    }
}

} // namespace qz::common
