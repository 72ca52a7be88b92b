// Fuzz target: the conversion of one BMP file held in memory. Every input is also read by a slow
// pixel-by-pixel reference (bitmap_reference.h): a file the library accepts must give the
// reference's block byte for byte, a file the reference reads must not be refused, and the
// library's portable and vector kernels must give the same bytes. Anything else must be refused
// without touching memory the conversion does not own.
#include "bmp/bitmap.h"
#include "bitmap_reference.h"
#include "bmp/bmp_kernels.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace qz::bitmap;

struct Result {
    Status status;
    std::vector<std::uint8_t> block;
};

Result convertWith(const kernels::Set &set, const std::uint8_t *data, std::size_t size, std::uint64_t capacity,
                   std::uint8_t threshold) {
    static Workspace ws; // kept between inputs, as one definition keeps it between files
    kernels::force(&set);
    Result r{Status::Ok, std::vector<std::uint8_t>(capacity, 0xA5)};
    r.status = convertBitmapMemory(data, size, r.block.data(), capacity, threshold, ws);
    kernels::force(nullptr);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The threshold varies with the input's length so that every comparison path is reached.
    const std::uint8_t threshold = std::uint8_t(size * 37 + 143);
    const std::optional<std::vector<std::uint8_t>> want = bmpref::referenceBlock(data, size, threshold);
    // Room for the block the header claims when the reference reads the file, as DefBitmap makes
    // it after its checks; otherwise the claimed block if it is small, so that a file accepted by
    // mistake shows.
    const std::uint64_t claimed = blockSizeOf(data, size);
    const std::uint64_t capacity = want ? want->size() : claimed && claimed <= (1u << 20) ? claimed : 4;
    const Result portable = convertWith(kernels::portable(), data, size, capacity, threshold);
    if (portable.status == Status::Ok) {
        if (!want || portable.block != *want)
            std::abort(); // accepted a file the reference refuses, or read it differently
    } else if (want && portable.status != Status::NoMemory) {
        std::abort(); // refused a file the reference reads
    }
    if (const kernels::Set *vector = kernels::vectorSet()) {
        const Result fast = convertWith(*vector, data, size, capacity, threshold);
        if (fast.status != portable.status || (fast.status == Status::Ok && fast.block != portable.block))
            std::abort(); // the vector kernels differ from the portable ones
    }
    return 0;
}
