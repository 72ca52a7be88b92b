/*
 * Builds the USB match strings and holds the one settings object the library shares.
 */
#include "support/state.h"

namespace qz {

std::string usbMatchFor(const char *productId) {
    return std::string("vid_") + QZ4100_USB_VENDOR_ID + "&pid_" + productId;
}

LibraryState &state() {
    static LibraryState s{usbMatchFor("5a10"), "QZ-4100", 143, {}, nullptr, 0};
    return s;
}

} // namespace qz
