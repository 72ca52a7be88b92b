// Virtual printer speed: interpreting and rendering the window's receipt job into a PNG page,
// against the floor of encoding the same finished page as PNG alone, both timed in this run.
// Prints the ratio (goal: at most 3). Also a 255-image FS q definition parsed and stored against
// reading its bytes once (goal: at most 2).
#include "interpreter.h"
#include "jobs/receipt_jobs.h"
#include "png_out.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace {

const std::string &receiptJob() {
    static const std::string job = [] {
        jobs::Receipt::Input in;
        in.model = "QZ4100";
        in.cpl = 42;
        in.text1 = jobs::Receipt::previewText(42);
        in.now = jobs::DateTime{2026, 12, 16, 17, 0, 0};
        // Five small logos first, so the receipt's FS p commands print.
        std::string q("\x1bt\x00\x1bR\x00\x1cq\x05", 9);
        for (int i = 0; i < 5; ++i) {
            q += std::string("\x10\x00\x08\x00", 4);
            for (int x = 0; x < 128; ++x)
                q += std::string(8, char((x + i) % 7 ? 0x00 : 0xff));
        }
        return q + jobs::Receipt::receiptJob(in);
    }();
    return job;
}

vp::GlyphCache &glyphs() {
    static vp::GlyphCache cache;
    return cache;
}

// A running printer: the whole way from the job's bytes to one PNG page.
class Printer {
public:
    Printer() : m_printer(vp::PrinterConfig{}, glyphs(), m_events, outputs()) {}
    const std::vector<std::uint8_t> &print() {
        const std::string &job = receiptJob();
        m_printer.feed(reinterpret_cast<const std::uint8_t *>(job.data()), job.size());
        m_printer.finish();
        return m_png;
    }
    const vp::Dots &lastPage() const { return m_page; }

private:
    vp::PrinterOutputs outputs() {
        vp::PrinterOutputs out;
        out.page = [this](const vp::Dots &page, const std::string &) {
            m_png = vp::encodePng(page);
            m_page = page;
        };
        return out;
    }
    vp::EventSink m_events;
    std::vector<std::uint8_t> m_png;
    vp::Dots m_page;
    vp::Interpreter m_printer;
};

void BM_ReceiptInterpretRenderPng(benchmark::State &state) {
    Printer printer;
    printer.print(); // glyphs drawn once, as in a printer that has printed before
    for (auto _ : state)
        benchmark::DoNotOptimize(printer.print());
}
BENCHMARK(BM_ReceiptInterpretRenderPng)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ReceiptPngOnly(benchmark::State &state) {
    Printer printer;
    printer.print();
    const vp::Dots page = printer.lastPage();
    state.counters["rows"] = page.height;
    for (auto _ : state)
        benchmark::DoNotOptimize(vp::encodePng(page));
}
BENCHMARK(BM_ReceiptPngOnly)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// A definition of 255 logos of 576 x 576 dots (72 x 72 units): 10.6 MB in one FS q, in a file.
const std::string &bigDefinitionFile() {
    static const std::string path = [] {
        const std::string p = "/tmp/qzvp_bench_fsq_" + std::to_string(::getpid()) + ".bin";
        std::FILE *f = std::fopen(p.c_str(), "wb");
        const unsigned char head[3] = {0x1c, 'q', 255};
        std::fwrite(head, 1, 3, f);
        std::vector<unsigned char> image(72 * 72 * 8);
        for (int i = 0; i < 255; ++i) {
            const unsigned char size[4] = {72, 0, 72, 0};
            std::fwrite(size, 1, 4, f);
            for (std::size_t k = 0; k < image.size(); ++k)
                image[k] = (unsigned char)((k * 31 + std::size_t(i)) >> 3);
            std::fwrite(image.data(), 1, image.size(), f);
        }
        std::fclose(f);
        std::atexit([] { std::remove(bigDefinitionFile().c_str()); });
        return p;
    }();
    return path;
}

// Reads the file in the pieces the live printer reads (64 KB), handing each to `use`.
template <class Use> std::size_t readPieces(const std::string &path, Use use) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    std::vector<std::uint8_t> buf(1 << 16);
    std::size_t total = 0, n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        use(buf.data(), n);
        total += n;
    }
    std::fclose(f);
    return total;
}

void BM_Nv255ReadOnce(benchmark::State &state) {
    const std::string &path = bigDefinitionFile();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        readPieces(path, [&](const std::uint8_t *p, std::size_t n) { sum += p[n - 1]; });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Nv255ReadOnce)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Nv255ParseAndStore(benchmark::State &state) {
    const std::string &path = bigDefinitionFile();
    vp::PrinterConfig config;
    config.nvCapacity = 16u << 20;
    vp::EventSink events;
    vp::Interpreter printer(config, glyphs(), events, {});
    for (auto _ : state) {
        readPieces(path, [&](const std::uint8_t *p, std::size_t n) { printer.feed(p, n); });
        if (printer.nvImages().size() != 255)
            state.SkipWithError("the definition was not stored");
    }
}
BENCHMARK(BM_Nv255ParseAndStore)->Unit(benchmark::kMillisecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs)
            times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto all = reporter.times.find("BM_ReceiptInterpretRenderPng/min_time:1.000");
    const auto png = reporter.times.find("BM_ReceiptPngOnly/min_time:1.000");
    if (all != reporter.times.end() && png != reporter.times.end() && png->second > 0)
        std::printf("receipt job: CPU time of interpret + render + PNG / PNG alone = %.2f (goal <= 3)\n",
                    all->second / png->second);
    const auto read = reporter.times.find("BM_Nv255ReadOnce/min_time:1.000");
    const auto store = reporter.times.find("BM_Nv255ParseAndStore/min_time:1.000");
    if (read != reporter.times.end() && store != reporter.times.end() && read->second > 0)
        std::printf(
            "255 logos of 576x576 in one FS q: CPU time of reading + parsing and storing / reading once = "
            "%.2f (goal <= 2)\n",
            store->second / read->second);
    benchmark::Shutdown();
    return 0;
}
