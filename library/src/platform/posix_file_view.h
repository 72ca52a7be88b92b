// Read-only views of picture files mapped into memory, so that a conversion reads the system's
// cached pages in place instead of copies of them.
//
// A mapped file that shrinks while it is read (another program truncating it) would stop the
// whole process with SIGBUS. A handler, installed once and passing every other SIGBUS on to the
// action it replaced, puts zero pages over the rest of a view a fault hits and marks the view:
// the reader runs on over zeros and closing the view tells that the file changed.
#pragma once

#include <cstdint>

namespace qz::posix {

// Maps bytes [0, size) of the open file fd, or returns nullptr when it cannot: size 0, no free
// view slot, the map refused, or the SIGBUS action no longer the one installed here (another
// handler replaced it, so a shrinking file could not be caught). The caller then reads the file.
const std::uint8_t *mapFileView(int fd, std::uint64_t size);

// Unmaps a view from mapFileView. False when the file shrank while it was mapped: some of what
// was read from the view were zeros, not the file's bytes.
bool unmapFileView(const std::uint8_t *view, std::uint64_t size);

} // namespace qz::posix
