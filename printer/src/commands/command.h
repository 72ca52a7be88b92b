#pragma once
// One row of the printer's command table: the bytes that name a command, its shape (how many
// bytes it takes), its limits and the handler that carries it out. The framer reads the shape to
// cut the byte stream into whole commands; the handler sees only whole commands.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vp {

class Machine;
struct Command;

// How a command's length follows from its bytes.
enum class Shape : std::uint8_t {
    Fixed,         // `size` bytes
    Length16,      // `size` header bytes ending in a 16-bit length (low byte first), then that data
    Length32,      // the same with a 32-bit length
    NulTerminated, // `size` header bytes, then data up to a NUL within `limit` bytes
    Sized,         // told by the row's function from the bytes present
    Streamed,      // a `size`-byte header, then data the handler takes piece by piece (FS q)
};

// What the framer knows of the command at hand.
struct Extent {
    std::uint64_t need = 0;   // not yet known: the command needs at least this many bytes
    std::uint64_t length = 0; // known: the command's bytes, all of them handed to the handler
    std::uint64_t skip = 0;   // refused: data after `length` bytes, passed over unread
    std::string refusal;      // why the command is refused (empty: it is carried out)

    static Extent more(std::uint64_t need) { return {need, 0, 0, {}}; }
    static Extent whole(std::uint64_t length) { return {0, length, 0, {}}; }
    static Extent refuse(std::uint64_t length, std::uint64_t skip, std::string why) {
        return {0, length, skip, std::move(why)};
    }
};

// A whole command: its row and its bytes, the prefix included.
struct Frame {
    const Command &row;
    const std::uint8_t *p;
    std::size_t size;
};

using Handler = void (*)(Machine &, const Frame &);
// Sized rows: the extent of the command at `p` (n bytes present; `atEnd`: no more will come).
using SizeFn = Extent (*)(const Command &, const Machine &, const std::uint8_t *p, std::size_t n, bool atEnd);
// Length rows: a refusal of `dataLength` bytes from the header (empty: accepted).
using CheckFn = std::string (*)(const Command &, const Machine &, const std::uint8_t *p, std::uint64_t dataLength);

// The data of a streamed command: a header of `header` bytes taken as one piece, or up to
// `data` bytes in pieces of any size; both 0 when the command is complete.
struct StreamStep {
    std::uint32_t header = 0;
    std::uint64_t data = 0;
};
struct Stream {
    StreamStep (*next)(const Machine &);
    void (*take)(Machine &, const std::uint8_t *p, std::size_t n);
    void (*cutOff)(Machine &, std::uint64_t offset); // the input ended (at `offset`) inside the command
};

struct Command {
    const char *name;           // as events name it: "GS v 0"
    std::uint8_t prefix[3];     // the bytes that name the command
    std::uint8_t prefixLength;  // 1..3
    Shape shape;
    std::uint16_t size;         // see Shape
    std::uint32_t limit;        // NulTerminated: most data bytes; Length and Sized: most data bytes
                                // carried out (0: none beyond the field's own range)
    Handler handle;
    SizeFn sized = nullptr;     // Sized
    CheckFn check = nullptr;    // Length16, Length32
    const Stream *stream = nullptr; // Streamed
    const char *does = "";      // one line for the README's list
};

// The printer's commands, one row each, in the order the README lists them.
std::span<const Command> commandTable();

// Rows for bytes no command names, each standing for the commands under its prefix that the
// table lacks: a control byte (no prefix), ESC/GS/FS followed by an unknown byte, DLE (its one
// byte alone), and the unknown functions of the three-byte families (GS ( x reads its length and
// passes over its data). Their handler reports an `unknown_command` with the prefix and the
// byte after it (NUL passes silently).
std::span<const Command> unknownTable();

} // namespace vp
