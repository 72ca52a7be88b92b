// Memory of the conversions: the allocator (replaceable, so tests can make it fail) and the
// working buffers kept between files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qz::bitmap {

// Memory for the message and the conversion's working buffers; nullptr when unobtainable.
// Replaceable for tests (nullptr restores the standard allocator).
using AllocateFn = void *(*)(std::size_t bytes);
void *allocate(std::size_t bytes);
void release(void *p);
void setAllocator(AllocateFn fn);

// Working memory of the conversion, kept between files so that one definition allocates it
// once: the transpose's scratch column, the read buffer (starting on a 64-byte boundary), and
// the row of pixel flags or the 16-bit colour table some formats need. Allocation goes through
// allocate(), which tests may replace to make it fail.
class Workspace {
public:
    // Makes room for a scratch column of columnBytes, a read buffer of readBytes and an extra
    // buffer of extraBytes (0: none); false if the memory is unobtainable.
    bool reserve(std::uint64_t columnBytes, std::uint64_t readBytes, std::uint64_t extraBytes = 0);
    std::uint8_t *column() { return m_column.get(); }
    std::uint8_t *readBuffer();
    std::uint64_t readBufferBytes() const { return m_readCapacity; }
    std::uint8_t *extra() { return m_extra.get(); }
    // The most a read buffer takes; a small file's buffer is no larger than its pixel data. Large
    // enough that the reads cost few system calls, small enough to stay in the processor's cache
    // while its rows are converted (a large file's two threads take half each).
    static constexpr std::size_t kReadBufferBytes = 512 * 1024;
    static constexpr std::size_t kReadBufferAlignment = 64;

private:
    struct Free {
        void operator()(std::uint8_t *p) const;
    };
    using Buffer = std::unique_ptr<std::uint8_t, Free>;
    static bool grow(Buffer &buffer, std::uint64_t &capacity, std::uint64_t bytes, std::size_t slack = 0);
    Buffer m_column;
    Buffer m_read;
    Buffer m_extra;
    std::uint64_t m_columnCapacity = 0;
    std::uint64_t m_readCapacity = 0;
    std::uint64_t m_extraCapacity = 0;
};

} // namespace qz::bitmap
