// Conversion speed of BMP files into FS q blocks, and the cost of defining many images into a
// regular file given as the port name. Logging is off (no log file) throughout.
#include "bmp/bitmap.h"
#include "bmp/bmp_file.h"
#include "bitmap_writer.h"
#include "qz4100.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

bool photo(std::uint32_t x, std::uint32_t y) {
    return ((x / 3) ^ (y / 5)) % 3 == 0;
}

std::string benchDir() {
    static const std::string dir = [] {
        const std::string d =
            (std::filesystem::temp_directory_path() / ("qz_bitmap_bench_" + std::to_string(::getpid())))
                .string();
        std::filesystem::create_directories(d);
        std::atexit([] { std::filesystem::remove_all(benchDir()); });
        return d;
    }();
    return dir;
}

std::string writeBmp(std::uint32_t w, std::uint32_t h, std::uint16_t bpp) {
    const std::string path =
        benchDir() + "/" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(bpp) + ".bmp";
    if (!std::filesystem::exists(path))
        bmptest::writeFile(path, bmptest::fromPicture(w, h, bpp, photo).bytes());
    return path;
}

// One file from the page cache into its block: open, read, threshold, pack, transpose.
void BM_ConvertFile(benchmark::State &state) {
    const auto w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
    const auto bpp = std::uint16_t(state.range(2));
    const std::string path = writeBmp(w, h, bpp);
    const std::uint64_t size = qz::bitmap::bitmapSize(path.c_str());
    std::vector<std::uint8_t> block(size);
    qz::bitmap::Workspace ws;
    for (auto _ : state) {
        if (qz::bitmap::convertBitmap(path.c_str(), block.data(), size, 143, ws) != qz::bitmap::Status::Ok)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["MPix/s"] =
        benchmark::Counter(double(w) * h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertFile)
    ->Args({576, 4000, 24})
    ->Args({576, 4000, 32})
    ->Args({576, 4000, 8})
    ->Args({576, 4000, 4})
    ->Args({576, 4000, 1})
    ->Unit(benchmark::kMillisecond);

// The same conversion from memory: the file read taken out.
void BM_ConvertMemory(benchmark::State &state) {
    const auto w = std::uint32_t(state.range(0)), h = std::uint32_t(state.range(1));
    const auto bpp = std::uint16_t(state.range(2));
    const bmptest::Bytes file = bmptest::fromPicture(w, h, bpp, photo).bytes();
    const std::uint64_t size =
        qz::bitmap::blockSizeOf(file.data(), file.size());
    std::vector<std::uint8_t> block(size);
    qz::bitmap::Workspace ws;
    for (auto _ : state) {
        qz::bitmap::convertBitmapMemory(file.data(), file.size(), block.data(), size, 143, ws);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["MPix/s"] =
        benchmark::Counter(double(w) * h * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertMemory)->Args({576, 4000, 24})->Args({576, 4000, 8})->Unit(benchmark::kMillisecond);

// Bytes the library asked for during one definition: all of them are live at its peak (the
// message, the read buffer and the raster), so their sum bounds the peak from above.
std::size_t g_requested = 0;
void *countingAllocate(std::size_t bytes) {
    g_requested += bytes;
    return std::malloc(bytes);
}

// DefBitmap of n 576 x 576 24-bit images into a regular file named as the port: the time per
// image should stay flat as n grows (linear in the input).
void BM_DefineIntoFile(benchmark::State &state) {
    const int n = int(state.range(0));
    const std::string bmp = writeBmp(576, 576, 24);
    const std::string port = benchDir() + "/port.bin";
    qz::bitmap::setAllocator(countingAllocate);
    for (auto _ : state) {
        state.PauseTiming();
        g_requested = 0;
        bmptest::writeFile(port, {});
        RegBitmap("");
        for (int i = 0; i < n; ++i)
            RegBitmap(bmp.c_str());
        state.ResumeTiming();
        if (DefBitmap(nullptr, port.c_str(), 0, 0) != 0)
            state.SkipWithError("DefBitmap failed");
    }
    qz::bitmap::setAllocator(nullptr);
    const double message = double(3 + n * (72 * 72 * 8 + 4));
    state.counters["images/s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["message"] = message;
    state.counters["memory/message"] = double(g_requested) / message;
}
BENCHMARK(BM_DefineIntoFile)->Arg(1)->Arg(16)->Arg(64)->Arg(255)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
