// The progress bar's text: bytes, percentage, time left including the TCP close pause.
#include "progress_bar.h"

#include "qz4100.h"

#include <gtest/gtest.h>

namespace qzcli {
namespace {

std::string line(const ProgressMoment &m) {
    char buffer[160];
    return std::string(progressLine(m, buffer, sizeof buffer));
}

TEST(ProgressLineTest, Moments) {
    EXPECT_EQ(line({QZ_PROGRESS_SENDING, 0, 65536, 0.0, true}),
              "[..............................] 0/65536 bytes   0% time left unknown");
    // Half sent in 1.25 s: 1.25 s more at that rate plus 65536/7 ms (9.4 s) of close pause.
    EXPECT_EQ(line({QZ_PROGRESS_SENDING, 32768, 65536, 1.25, true}),
              "[###############...............] 32768/65536 bytes  50% time left 11s");
    EXPECT_EQ(line({QZ_PROGRESS_SENDING, 32768, 65536, 1.25, false}),
              "[###############...............] 32768/65536 bytes  50% time left 1s");
    EXPECT_EQ(line({QZ_PROGRESS_CLOSING, 3000, 9362, 0.0, true}),
              "[##############################] sent, waiting for the printer to take it: 6s left");
    // A stream of unknown length, past what 32 bits count.
    EXPECT_EQ(line({QZ_PROGRESS_SENDING, 5000000000LL, -1, 2.0, false}),
              "5000000000 bytes sent, 2500.0 MB/s (length not known)");
}

} // namespace
} // namespace qzcli
