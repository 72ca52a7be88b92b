// qzUsbPrinters: the USB printers the probe can see, with the model table's labels, for
// callers that want to show them (the command-line tool's port list).
#include "qz4100.h"
#include "support/export_lock.h"

#include "platform/platform.h"
#include "transport/ports.h"
#include "support/state.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qz {
namespace {

// Text that does not fit is cut, and the terminator is always written: with N = 5, "abcdef"
// becomes "abcd".
template <std::size_t N> void copyText(char (&out)[N], const std::string &text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// "usb#vid_xxxx&pid_yyyy#..." -> the four digits after `key`, or "".
std::string idAfter(const std::string &path, const char *key) {
    const std::size_t at = path.find(key);
    // Without this test, npos plus the key's length would wrap round to a small offset and return
    // unrelated characters. For "vid_" found at 4, characters 8 to 11 are taken.
    return at == std::string::npos ? std::string() : path.substr(at + std::strlen(key), 4);
}

QzUsbPrinter describe(const UsbInterface &usb) {
    QzUsbPrinter out{};
    copyText(out.node, usb.node);
    copyText(out.path, usb.path);
    const std::string vendor = idAfter(usb.path, "vid_");
    const std::string product = idAfter(usb.path, "pid_");
    copyText(out.vendorId, vendor);
    copyText(out.productId, product);
    // The label is looked up by product id alone, so the vendor has to match first.
    const bool ours = vendor == QZ4100_USB_VENDOR_ID;
    const char *label = ours ? usbModelLabel(product) : nullptr;
    copyText(out.model, label ? label : "");
    const bool selected = usb.path.find(state().usbMatch) != std::string::npos;
    out.probed = (label != nullptr || selected) ? 1 : 0;
    return out;
}

} // namespace
} // namespace qz

extern "C" int32_t QZ_CALL qzUsbPrinters(QzUsbPrinter *list, int32_t capacity, int32_t *count) {
    // Held until return, so it also covers describe() reading state().
    qz::ExportLock lock;
    using namespace qz;
    // A null list is accepted with capacity 0, which lets a caller ask for the count alone.
    if (!count || capacity < 0 || (!list && capacity > 0))
        return QZ_USB_BAD_ARGUMENTS;
    *count = 0;
    std::vector<UsbInterface> present;
    if (!platform().usbInterfaces(present))
        return QZ_USB_LIST_FAILED;
    // Entries beyond capacity are dropped but still counted: 3 present with capacity 2 fills two
    // and reports 3.
    for (std::size_t i = 0; i < present.size(); ++i)
        if (i < static_cast<std::size_t>(capacity))
            list[i] = describe(present[i]);
    *count = static_cast<int32_t>(present.size());
    return QZ_USB_LISTED;
}
