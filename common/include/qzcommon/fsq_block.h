// Reading FS q image blocks back into dots, for the previews of the library, the command-line
// tool and the test utility: what they show is exactly what the printer receives.
//
// A block is xL xH yL yH, then 8 * X * Y bytes in columns from the left, each column Y bytes
// from the top, the most significant bit the topmost dot. An FS q message is FS q n followed by
// n blocks.
//
// The virtual printer does not use this reader, on purpose: it reads the bytes on its own, as
// the independent check of what the kit sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qz::common {

struct DotPicture {
    std::uint32_t width = 0;        // dots across: 8 * X
    std::uint32_t height = 0;       // dots down: 8 * Y
    std::vector<std::uint8_t> dots; // width * height flags, the top row first; 1 = black
};

// The dots of one block; false when the bytes are not exactly one block.
bool dotsOfBlock(const std::uint8_t *block, std::size_t bytes, DotPicture &picture);

// The pictures of a whole FS q message in order; nothing when the bytes are not exactly one
// message.
std::optional<std::vector<DotPicture>> dotsOfMessage(const std::uint8_t *message, std::size_t bytes);

// The pictures stacked top to bottom on white paper, `gap` white rows between two of them, as
// wide as the widest; a 1 x 1 white picture when there is none.
DotPicture stacked(const std::vector<DotPicture> &pictures, std::uint32_t gap);

} // namespace qz::common
