// The customer display: ESC = 2 sends the bytes that follow to the display until ESC = 1 (any
// odd value) selects the printer again. The display's bytes are recorded as they came, never
// printed; a long stream is recorded in pieces of 4096 bytes.
#include "handlers.h"

#include <algorithm>

namespace vp::handlers {

namespace {

constexpr std::size_t displayPiece = 4096;

} // namespace

void recordDisplay(Machine &m) {
    std::vector<std::uint8_t> &bytes = m.state.displayBytes;
    if (bytes.empty())
        return;
    m.events.emit("customer_display", {{"bytes", hexBytes(bytes.data(), bytes.size())}});
    bytes.clear();
}

void selectPeripheral(Machine &m, const Frame &f) {
    m.state.display = !(f.p[2] & 1);
    if (!m.state.display)
        recordDisplay(m);
}

void displayBytes(Machine &m, const std::uint8_t *p, std::size_t n) {
    std::vector<std::uint8_t> &bytes = m.state.displayBytes;
    while (n) {
        const std::size_t k = std::min(n, displayPiece - bytes.size());
        bytes.insert(bytes.end(), p, p + k);
        p += k;
        n -= k;
        if (bytes.size() >= displayPiece)
            recordDisplay(m);
    }
}

} // namespace vp::handlers
