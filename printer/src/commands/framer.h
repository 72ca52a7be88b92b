#pragma once
// The framer: turns the byte stream into whole commands for their handlers. It is the only place
// that waits for more bytes (a command split between pieces is kept until its rest arrives, and
// then read once) and the only place that passes over the data of a refused command.
#include "command.h"

#include <cstdint>
#include <vector>

namespace vp {

class Framer {
public:
    Framer();

    void feed(Machine &m, const std::uint8_t *data, std::size_t size);
    // The end of a job: a command that ends with the input (a parameter's value) is complete.
    void endJob(Machine &m);
    // The end of the input: what still waits is recorded as cut off.
    void finish(Machine &m);
    std::uint64_t offset() const { return m_offset; }

    // The row that names the command at `p`, or nullptr when `n` bytes do not tell yet.
    static const Command *lookup(const std::uint8_t *p, std::size_t n);
    // The command's extent from the bytes present, as its shape tells.
    static Extent extent(const Command &row, const Machine &m, const std::uint8_t *p, std::size_t n, bool atEnd);

private:
    std::size_t process(Machine &m, const std::uint8_t *p, std::size_t n, bool atEnd);
    std::size_t step(Machine &m, const std::uint8_t *p, std::size_t n, bool atEnd);
    std::size_t streamStep(Machine &m, const std::uint8_t *p, std::size_t n);
    std::size_t displayStep(Machine &m, const std::uint8_t *p, std::size_t n);
    std::size_t command(Machine &m, const Command &row, const std::uint8_t *p, std::size_t n, bool atEnd);

    std::vector<std::uint8_t> m_buf; // the start of a command that waits for its rest
    std::uint64_t m_need = 0;        // bytes that command needs before it is read again
    std::uint64_t m_offset = 0;      // stream offset of the next byte not yet consumed
    std::uint64_t m_skip = 0;        // data bytes of a refused command still to pass over
    const Stream *m_stream = nullptr; // a streamed command under way
};

} // namespace vp
