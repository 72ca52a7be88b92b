// DLE EOT replies as printer-state-reasons, and when a job must wait.
#include "printer_status.h"

#include <gtest/gtest.h>

namespace {

using qzapp::StatusBytes;

// An empty optional in status stands for a query that got no answer, so {} means that none of the
// three was answered.
struct Case {
    const char *name;
    StatusBytes status;
    pappl_preason_t reasons;
    bool wait;
};

class StatusReasons : public ::testing::TestWithParam<Case> {};

// Reasons and waiting are checked apart because a reason alone does not hold a job: media-low,
// other and offline all expect false. In paper_end_by_sensor_only the paper byte 0x72, the fixed
// 0x12 plus 0x60, is enough for media-empty and a wait, although the other two bytes match the
// ready row.
TEST_P(StatusReasons, Mapped) {
    EXPECT_EQ(qzapp::reasonsOf(GetParam().status), GetParam().reasons);
    EXPECT_EQ(qzapp::mustWait(GetParam().status), GetParam().wait);
}

// Bytes as a printer sends them: fixed bits 0x12 in each, the conditions on top.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusReasons,
    ::testing::Values(Case{"ready", {0x16, 0x12, 0x12}, PAPPL_PREASON_NONE, false},
                      Case{"no_answer", {}, PAPPL_PREASON_OFFLINE, false},
                      Case{"near_end", {0x16, 0x12, 0x1e}, PAPPL_PREASON_MEDIA_LOW, false},
                      Case{"paper_end", {0x1e, 0x32, 0x72}, PAPPL_PREASON_MEDIA_EMPTY, true},
                      Case{"paper_end_by_sensor_only", {0x16, 0x12, 0x72}, PAPPL_PREASON_MEDIA_EMPTY, true},
                      Case{"cover_open", {0x1e, 0x16, 0x12}, PAPPL_PREASON_COVER_OPEN, true},
                      Case{"error", {0x1e, 0x52, 0x12}, PAPPL_PREASON_OTHER, false},
                      Case{"offline_no_cause", {0x1e, 0x12, 0x12}, PAPPL_PREASON_OFFLINE, false},
                      Case{"answered_first_only", {0x16, {}, {}}, PAPPL_PREASON_NONE, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
