// Calls from several threads at once: every export takes the library's one lock, so eight
// threads sending jobs to their own files, defining NV images and querying cannot crash the
// library or mix one call's bytes into another's.
#include "bitmap_writer.h"
#include "test_support.h"

#include "qz4100.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qz::testing {
namespace {

// Eight threads of 500 rounds with three library calls each make 12000 calls competing for the
// lock.
constexpr int kThreads = 8;
constexpr int kCalls = 500;

TEST(ThreadsTest, EightThreadsOfSendDefineAndQueryEachGetTheirOwnResult) {
    TempDir dir;
    const std::string bmp = dir.path("logo.bmp");
    ASSERT_TRUE(bmptest::writeFile(
        bmp, bmptest::fromPicture(24, 16, 1, [](std::uint32_t x, std::uint32_t y) { return (x + y) % 3 == 0; })
                 .bytes()));
    // What one DefBitmap of the picture writes, from a single thread.
    const std::string reference = dir.touch("reference.bin");
    ASSERT_EQ(DefBitmap(bmp.c_str(), reference.c_str(), 9600, 0), 0);
    const std::string definition = readFile(reference);
    // The definition has to hold more than its three leading bytes, or the comparisons in the
    // threads would prove little.
    ASSERT_GT(definition.size(), 3u);

    std::atomic<int> wrong{0};
    // Sized before the threads start and never resized; thread k writes only element k, so the
    // strings need no lock. They are read after the joins.
    std::vector<std::string> firstWrong(kThreads);
    std::vector<std::thread> threads;
    // k is captured by value because the loop variable changes while the threads run.
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            const std::string job = "thread " + std::to_string(k) + " job\n";
            const std::string sendFile = dir.touch("send" + std::to_string(k) + ".bin");
            const std::string defineFile = dir.touch("define" + std::to_string(k) + ".bin");
            const std::string queryFile = dir.touch("query" + std::to_string(k) + ".bin");
            auto note = [&](const std::string &what) {
                // wrong++ stands left of the ||, so every failure is counted, while the text is
                // kept only for a thread's first one.
                if (wrong++ == 0 || firstWrong[k].empty())
                    firstWrong[k] = what;
            };
            for (int i = 0; i < kCalls; ++i) {
                const int sent = sendx(job.c_str(), sendFile.c_str(), 9600, 0, static_cast<int32_t>(job.size()), 0,
                                       0, nullptr);
                if (sent != 0 || readFile(sendFile) != job)
                    note("sendx " + std::to_string(sent) + ": " + readFile(sendFile));
                const int defined = DefBitmap(bmp.c_str(), defineFile.c_str(), 9600, 0);
                if (defined != 0 || readFile(defineFile) != definition)
                    note("DefBitmap " + std::to_string(defined));
                char reply[16];
                // Starts at -1 so that the 0 checked below must have been written by the call.
                int32_t count = -1;
                // A plain file never answers, so the expected result is "no reply" with a count of
                // 0, not a failure.
                const int queried = qzQuery("\x10\x04\x01", 3, queryFile.c_str(), 9600, 0, 50, reply, 16, &count);
                if (queried != QZ_QUERY_NO_REPLY || count != 0)
                    note("qzQuery " + std::to_string(queried) + " count " + std::to_string(count));
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (int k = 0; k < kThreads; ++k)
        EXPECT_EQ(firstWrong[k], "") << "thread " << k;
    EXPECT_EQ(wrong.load(), 0);
}

// A progress callback may call the library from inside a call (the lock is re-entrant).
TEST(ThreadsTest, ProgressCallbackMayCallTheLibrary) {
    TempDir dir;
    const std::string out = dir.touch("out.bin");
    struct Seen {
        int calls = 0;
        std::string label;
    } seen;
    // The library keeps the address of seen, a local, so the callback is unregistered below before
    // the test returns.
    qzSetProgress(
        [](int32_t, int32_t, int32_t, void *context) -> int32_t {
            auto *s = static_cast<Seen *>(context);
            char label[16] = {};
            getModel(label);
            s->label = label;
            ++s->calls;
            // 0 lets the job go on; a nonzero return would cancel it.
            return 0;
        },
        &seen);
    EXPECT_EQ(sendx("ABC", out.c_str(), 9600, 0, 3, 0, 0, nullptr), 0);
    qzSetProgress(nullptr, nullptr);
    EXPECT_GE(seen.calls, 2);
    EXPECT_FALSE(seen.label.empty());
    EXPECT_EQ(readFile(out), "ABC");
}

} // namespace
} // namespace qz::testing
