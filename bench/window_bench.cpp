// How long the utility takes to build its window (every control, fonts, pictures, controllers)
// and to show and paint it once, on the offscreen platform. The whole-process start-up under
// a display is measured by scripts/startup.sh.
#include "window/qzbmp.h"

#include <QApplication>

#include <benchmark/benchmark.h>

static void BM_BuildWindow(benchmark::State &state) {
    for (auto _ : state) {
        QzBmp utility;
        benchmark::DoNotOptimize(&utility.form());
    }
}
BENCHMARK(BM_BuildWindow)->Unit(benchmark::kMillisecond);

static void BM_BuildShowAndPaintWindow(benchmark::State &state) {
    for (auto _ : state) {
        QzBmp utility;
        utility.form().show();
        utility.form().repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_BuildShowAndPaintWindow)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
