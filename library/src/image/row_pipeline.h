// Rows made in order by one step (a decoder) and taken in order by another (the conversion that
// follows it), on two processors when the platform gives a second thread: the maker fills a ring
// of row buffers while the taker empties it, so the two steps overlap.
//
// Both platform tasks run the same code: the first to arrive makes the rows, the second takes
// them. A maker that finds the ring full before any taker has arrived takes the rows itself from
// then on, and so does a maker that ends before a taker arrives; the late task then finds
// nothing to do. Tasks that the platform runs one after the other (one processor, no thread),
// in either order, thus end as one thread would, with only the ring's memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

// The step that makes the rows. nextRow fills `row` with the next row (the pipe's rowBytes);
// false stops the rows (the source keeps why). Called on either thread, never on both.
class RowSource {
public:
    virtual bool nextRow(std::uint8_t *row) noexcept = 0;

protected:
    ~RowSource() = default;
};

// The step that takes the rows, top row first. Called on either thread, never on both.
class RowSink {
public:
    virtual void takeRow(const std::uint8_t *row) noexcept = 0;

protected:
    ~RowSink() = default;
};

enum class RowThreads { One, Two };

// Passes `rows` rows of rowBytes bytes from source to sink, in order: on the calling thread
// alone, or on two threads through the platform's runPair. False when the source stopped early;
// the sink may then have taken some of the rows before, but none after, the stop.
bool pipeRows(RowSource &source, RowSink &sink, std::uint32_t rows, std::size_t rowBytes, RowThreads threads);

} // namespace qz
