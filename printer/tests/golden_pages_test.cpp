// Golden pages: the fuzz seed corpus, the window's own jobs and three tours of every command
// (with out-of-range values, refused sizes and unknown bytes), as files under golden/jobs,
// each printed through one printer as `render` prints them. Every page's dots are hashed and
// recorded between the events in the order they happen, and the whole record must match the
// file kept beside the job (golden/<job>.golden) line for line. A change in how any command
// reads, places ink or reports shows up here.
//
// To record the files again after a deliberate change, run the binary with
// QZVP_GOLDEN_UPDATE=1 and review the difference in git.
#include "print_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path kDir = QZVP_GOLDEN_DIR;

// FNV-1a, 64 bits, over the page's size and dots.
std::string pageHash(const vp::Dots &page) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](std::uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ull;
    };
    for (int v : {page.width, page.height})
        for (int i = 0; i < 4; ++i)
            mix(std::uint8_t(v >> (8 * i)));
    for (std::uint8_t d : page.data)
        mix(d);
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", (unsigned long long)h);
    return out;
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Pages and events of one job in the order they happen, a line each. The input is fed in
// pieces of `chunk` bytes as a render reads a file (0: all at once).
std::string record(const std::string &job, std::size_t chunk = 0) {
    std::string out;
    vp::EventSink events([&](const std::string &line) { out += line + "\n"; });
    vp::PrinterOutputs o;
    int pages = 0;
    o.page = [&](const vp::Dots &page, const std::string &how) {
        out += "page " + std::to_string(++pages) + " " + how + " " + std::to_string(page.width) + "x" +
               std::to_string(page.height) + " " + pageHash(page) + "\n";
    };
    vp::Interpreter printer(vp::PrinterConfig{}, vptest::glyphs(), events, o);
    const auto *p = reinterpret_cast<const std::uint8_t *>(job.data());
    const std::size_t step = chunk ? chunk : std::max<std::size_t>(job.size(), 1);
    for (std::size_t i = 0; i < job.size(); i += step)
        printer.feed(p + i, std::min(step, job.size() - i));
    printer.finish();
    return out;
}

std::vector<std::string> jobNames() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(kDir / "jobs"))
        if (e.path().extension() == ".bin")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class GoldenPages : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenPages, PrintAsRecorded) {
    const std::string job = readFile(kDir / "jobs" / (GetParam() + ".bin"));
    ASSERT_FALSE(job.empty());
    const std::string got = record(job);
    const fs::path golden = kDir / (GetParam() + ".golden");
    if (std::getenv("QZVP_GOLDEN_UPDATE")) {
        std::ofstream(golden, std::ios::binary) << got;
        GTEST_SKIP() << "recorded " << golden;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden << " missing: run with QZVP_GOLDEN_UPDATE=1";
    const std::string want = readFile(golden);
    ASSERT_EQ(got, want);
}

// Fed one byte at a time, as a slow serial line delivers it, every job prints and records the
// same: a command split between pieces waits for its rest. (A line feed ends the job, so that
// the page at the end names the same command: text at the very end is read byte by byte.)
TEST_P(GoldenPages, PrintTheSameOneByteAtATime) {
    const std::string job = readFile(kDir / "jobs" / (GetParam() + ".bin")) + "\n";
    EXPECT_EQ(record(job, 1), record(job));
}

TEST(GoldenPagesSet, HoldsTheSeedsTheWindowJobsAndTheCommandTours) {
    const auto names = jobNames();
    const auto count = [&](const std::string &prefix) {
        return std::count_if(names.begin(), names.end(),
                             [&](const std::string &n) { return n.rfind(prefix, 0) == 0; });
    };
    EXPECT_GE(count("seed-"), 18);
    EXPECT_GE(count("job-"), 16);
    EXPECT_GE(count("cover-"), 3);
}

INSTANTIATE_TEST_SUITE_P(Jobs, GoldenPages, ::testing::ValuesIn(jobNames()),
                         [](const auto &info) {
                             std::string s = info.param;
                             for (char &c : s)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return s;
                         });

} // namespace
