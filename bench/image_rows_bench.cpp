// Where a second thread starts to pay for PNG logos: a square RGB PNG of each side converted to
// Floyd-Steinberg dots with its rows converted on the decoding thread (One) or on a second thread
// while later rows decode (Two). The side where Two overtakes One sets the size below which the
// conversion keeps one thread (kTwoThreadPixels in image_decode.cpp).
// Usage: qz4100_image_rows_bench [--benchmark_repetitions=N ...]
#include "image/image_decode.h"
#include "png_writer.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qz::image;

void convert(benchmark::State &state, Threads threads) {
    const auto side = std::uint32_t(state.range(0));
    const std::vector<std::uint8_t> png = qz::testing::makePng(qz::testing::PngKind::Rgb, side, side);
    GreyPicture dots;
    for (auto _ : state) {
        const Result r = decodeDots(png.data(), png.size(), 0, {Dither::FloydSteinberg, 128}, dots, threads);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(dots.pixels.data());
    }
    state.counters["pixels"] = double(side) * side;
}

void oneThread(benchmark::State &state) {
    convert(state, Threads::One);
}

void twoThreads(benchmark::State &state) {
    convert(state, Threads::Two);
}

} // namespace

BENCHMARK(oneThread)->Arg(32)->Arg(64)->Arg(96)->Arg(128)->Arg(181)->Arg(256)->Arg(576);
BENCHMARK(twoThreads)->Arg(32)->Arg(64)->Arg(96)->Arg(128)->Arg(181)->Arg(256)->Arg(576);

BENCHMARK_MAIN();
