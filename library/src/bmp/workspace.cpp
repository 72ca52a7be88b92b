// Memory of the conversions: the replaceable allocator and the working buffers.
#include "bmp/workspace.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace qz::bitmap {

namespace {

AllocateFn g_allocate = nullptr;

} // namespace

void *allocate(std::size_t bytes) {
    return g_allocate ? g_allocate(bytes) : std::malloc(bytes);
}
// Memory goes back through std::free whichever allocator supplied it, so a replacement set with
// setAllocator must hand out blocks that std::free accepts.
void release(void *p) {
    std::free(p);
}
void setAllocator(AllocateFn fn) {
    g_allocate = fn;
}

void Workspace::Free::operator()(std::uint8_t *p) const {
    release(p);
}

// Reuses the buffer when it already fits. Otherwise the old one is freed before the new one is
// requested, so its contents are lost, and a failure leaves a null buffer with capacity 0. The
// slack is allocated but not counted in the capacity.
bool Workspace::grow(Buffer &buffer, std::uint64_t &capacity, std::uint64_t bytes, std::size_t slack) {
    if (bytes <= capacity && buffer)
        return true;
    buffer.reset();
    capacity = 0;
    if (bytes > std::numeric_limits<std::size_t>::max() - slack)
        return false;
    buffer.reset(static_cast<std::uint8_t *>(allocate(std::max<std::size_t>(1, std::size_t(bytes) + slack))));
    if (!buffer)
        return false;
    capacity = bytes;
    return true;
}

std::uint8_t *Workspace::readBuffer() {
    std::uint8_t *p = m_read.get();
    // An address 16 past a boundary moves up 48 bytes; the outer remainder turns a step of 64 into
    // 0 for an aligned one.
    return p + (kReadBufferAlignment - reinterpret_cast<std::uintptr_t>(p) % kReadBufferAlignment) %
                   kReadBufferAlignment;
}

bool Workspace::reserve(std::uint64_t columnBytes, std::uint64_t readBytes, std::uint64_t extraBytes) {
    return grow(m_column, m_columnCapacity, columnBytes) &&
           (readBytes == 0 || grow(m_read, m_readCapacity, readBytes, kReadBufferAlignment - 1)) &&
           (extraBytes == 0 || grow(m_extra, m_extraCapacity, extraBytes));
}

} // namespace qz::bitmap
