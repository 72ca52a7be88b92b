/*
 * Turns a command index into the bytes to send, by lookup in two constant tables and one separate
 * status string. Both lookups return a std::string copy, and an empty string stands both for an
 * index outside the range and for a table slot without a command, so a caller needs only one test.
 * The strings contain no zero byte, which lets them be built from plain C strings without being
 * cut short.
 */
#include "exports/commands.h"

#include <iterator>

namespace qz {
namespace {

// GS g 4 n reads parameter n; GS I n transmits the printer ID n.
constexpr const char *kQueryTable[] = {
    "\x1d\x67\x34\x01", "\x1d\x67\x34\x02", "\x1d\x49\x42",     "\x1d\x49\x43",     "\x1d\x67\x34\x05",
    "\x1d\x67\x34\x06", "\x1d\x67\x34\x07", "\x1d\x49\x41",     "\x1d\x67\x34\x08", "\x1d\x67\x34\x09",
    "\x1d\x67\x34\x10", "\x1d\x67\x34\x11", "\x1d\x67\x34\x12", "\x1d\x67\x34\x13", "\x1d\x67\x34\x14",
    "\x1d\x67\x34\x15", "\x1d\x67\x34\x16", "\x1d\x67\x34\x17", "\x1d\x67\x34\x18", "\x1d\x67\x34\x19",
    "\x1d\x67\x34\x1a", "\x1d\x67\x34\x1b", "\x1d\x67\x38\x01",
};

constexpr const char *kStatusCommand = "\x10\x04\x01";

// GS g 8 n writes parameter n (the value is appended by the caller). Entries 1..4 and 8
// are empty.
constexpr const char *kExtendedTable[] = {
    "",
    "",
    "",
    "",
    "\x1d\x67\x38\x05",
    "\x1d\x67\x38\x06",
    "\x1d\x67\x38\x07",
    "",
    "\x1d\x67\x38\x08",
    "\x1d\x67\x38\x09",
    "\x1d\x67\x38\x10",
    "\x1d\x67\x38\x11",
    "\x1d\x67\x38\x12",
    "\x1d\x67\x38\x13",
    "\x1d\x67\x38\x14",
    "\x1d\x67\x38\x15",
    "\x1d\x67\x38\x16",
    "\x1d\x67\x38\x17",
    "\x1d\x67\x38\x18",
    "\x1d\x67\x38\x19",
    "\x1d\x67\x38\x1a",
    "\x1d\x67\x38\x1b",
    "\x1d\x67\x38\x01",
};

// Ties the table to the index range in the header, so adding an entry without moving the limit
// stops the build.
static_assert(std::size(kQueryTable) == kLastQueryIndex);
static_assert(std::size(kExtendedTable) == kLastExtendedIndex - kFirstExtendedIndex + 1);

} // namespace

std::string queryCommand(std::int32_t index) {
    if (index == kStatusIndex)
        return kStatusCommand;
    if (index < 1 || index > kLastQueryIndex)
        return {};
    return kQueryTable[index - 1];
}

std::string extendedCommand(std::int32_t index) {
    if (index < kFirstExtendedIndex || index > kLastExtendedIndex)
        return {};
    // Index 55 gives position 4, the first slot with a command.
    return kExtendedTable[index - kFirstExtendedIndex];
}

} // namespace qz
