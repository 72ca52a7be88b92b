#pragma once
// The page-mode samples of the "Print Test" page: index 0 turned by 90 degrees with a fixed
// item list, index 1 turned by 180 degrees with the receipt preview and NV image 1.
#include "jobs/bytes.h"

#include <cstdint>
#include <optional>

namespace jobs::PageMode {

struct Input {
    std::string model;   // text of the model list (UTF-8)
    std::int16_t pi = 0; // receipt counter (shown as Pi + 1)
    int cpl = 42;        // characters per line (index 1 date line)
    Bytes text1;         // the preview as the box holds it, CR LF line ends
    DateTime now;
};

// The job of button `index`; only 0 and 1 have one.
std::optional<Bytes> job(int index, const Input &in);

} // namespace jobs::PageMode
