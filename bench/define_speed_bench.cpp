// DefBitmap of one 576 x 4000 24-bit BMP into a plain file named as the port, against reading the
// same file once into a warm buffer (the floor: the bytes must be read), both timed in this run:
// best of N interleaved runs, logging off. Prints both times and their ratio for the kernel set
// chosen at run time, the same on one processor (the process bound to the processor it runs on,
// so the conversion takes one thread), and the portable kernels.
// The warm buffer starts on a page boundary, as the file's pages do: some processors copy several
// times slower into a buffer that runs a few bytes ahead of the source within a page, which would
// make the floor look slower than it is. Usage: qz4100_define_speed_bench [runs]
#include "bitmap_writer.h"
#include "bmp/bmp_kernels.h"
#include "qz4100.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Best {
    double define = 1e9, read = 1e9;
};

// A buffer on a page boundary, every page touched.
struct PageBuffer {
    explicit PageBuffer(std::size_t n) : bytes(static_cast<std::uint8_t *>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096))), size(n) {
        std::memset(bytes, 1, n);
    }
    ~PageBuffer() { std::free(bytes); }
    std::uint8_t *data() { return bytes; }
    std::uint8_t *bytes;
    std::size_t size;
};

Best measure(const std::string &bmp, const std::string &port, PageBuffer &warm, int runs) {
    Best best;
    for (int i = 0; i < runs; ++i) {
        RegBitmap("");
        auto t = Clock::now();
        if (DefBitmap(bmp.c_str(), port.c_str(), 0, 0) != 0) {
            std::fprintf(stderr, "DefBitmap failed\n");
            std::exit(1);
        }
        best.define = std::min(best.define, secondsSince(t));
        t = Clock::now();
        const int fd = ::open(bmp.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t got = ::read(fd, warm.data(), warm.size);
        ::close(fd);
        best.read = std::min(best.read, secondsSince(t));
        if (got != ssize_t(warm.size))
            std::exit(1);
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    ::unsetenv("QZ4100_LOG");
    const std::uint32_t W = 576, H = 4000;
    const auto dir = std::filesystem::temp_directory_path() / ("qz_define_speed_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string bmp = (dir / "logo.bmp").string(), port = (dir / "port.bin").string();
    bmptest::Bmp picture;
    picture.width = W;
    picture.height = H;
    picture.bpp = 24;
    std::mt19937 rng(7);
    bmptest::Bytes row(W * 3);
    for (auto &b : row)
        b = std::uint8_t(rng());
    for (std::uint32_t y = 0; y < H; ++y) {
        std::rotate(row.begin(), row.begin() + 1, row.end());
        picture.rows.push_back(row);
    }
    const bmptest::Bytes file = picture.bytes();
    bmptest::writeFile(bmp, file);
    bmptest::writeFile(port, {});
    PageBuffer warm(file.size());

    using qz::bitmap::kernels::Set;
    cpu_set_t all, one;
    ::sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    struct Row {
        const Set *set;
        bool oneProcessor;
    };
    const Row rows[] = {{&qz::bitmap::kernels::active(), false},
                        {&qz::bitmap::kernels::active(), true},
                        {&qz::bitmap::kernels::portable(), false}};
    for (const Row &row : rows) {
        if (row.set == rows[2].set && rows[0].set == rows[2].set)
            break;
        qz::bitmap::kernels::force(row.set);
        ::sched_setaffinity(0, sizeof(cpu_set_t), row.oneProcessor ? &one : &all);
        const Best b = measure(bmp, port, warm, runs);
        std::printf("%-9s kernels, %s: define %.3f ms (%.0f MP/s), read once %.3f ms: ratio %.2f (goal <= 1.5)\n",
                    row.set->name, row.oneProcessor ? "one processor " : "all processors", b.define * 1e3,
                    W * H / b.define / 1e6, b.read * 1e3, b.define / b.read);
    }
    ::sched_setaffinity(0, sizeof all, &all);
    qz::bitmap::kernels::force(nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
