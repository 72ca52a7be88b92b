// What qz monitor serves: the exposition text for a printer that answered and one that did not,
// label escaping, and the --interval forms.
#include "monitor_metrics.h"

#include <gtest/gtest.h>

namespace qzcli {
namespace {

// Keeps the sample lines and drops those starting with '#'. A line is copied only when its newline
// arrives, so text that does not end in a newline loses its last sample and the comparison fails.
std::string samples(const std::string &text) {
    std::string out, line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // rfind with position 0 tests only the start of the line. A blank line passes this test
        // and would show up as a difference.
        if (line.rfind("#", 0) != 0)
            out += line + "\n";
        line.clear();
    }
    return out;
}

TEST(MonitorMetrics, SamplesOfAnAnsweringAndASilentPrinter) {
    // The third printer is never given to applyPoll, so it stands for one that has not been polled
    // yet.
    PrinterMetrics up{"till\"1", "127.0.0.10:9100"}, down{"till2", "127.0.0.11:9100"}, never{"till3", "x:1"};
    FleetResult r;
    r.seconds = 0.25;
    // In the last byte, 0x6e, the bits 0x0c mean near end and 0x60 paper out. In the first, 0x12,
    // a clear 0x08 means online and a clear 0x04 means the drawer is open.
    r.status = StatusBytes{0x12, 0x32, 0x12, 0x6e, 32, "QZ4100"}; // drawer open, paper out and near end
    applyPoll(up, r, 1700000000.5);
    FleetResult silent;
    silent.seconds = 1.5;
    // The status is present but holds no bytes, which must count as down just as a missing status
    // does.
    silent.status = StatusBytes{};
    applyPoll(down, silent, 1700000001);
    MonitorCounters c{3, 5, 1, 7, 1.75};
    const std::string text = renderMetrics({up, down, never}, c);
    const std::string a = "{printer=\"till\\\"1\",port=\"127.0.0.10:9100\"}";
    const std::string b = "{printer=\"till2\",port=\"127.0.0.11:9100\"}";
    // The silent printer gets escpos_up 0, a timestamp and a duration, but no paper, cover or
    // drawer samples, since a 0 there would claim a known state. The unpolled one has no samples
    // of its own, yet escpos_exporter_printers counts it: 3.
    EXPECT_EQ(samples(text), "escpos_up" + a + " 1\n" + "escpos_up" + b + " 0\n" +
                                 "escpos_paper_near_end" + a + " 1\n" + "escpos_paper_out" + a + " 1\n" +
                                 "escpos_cover_open" + a + " 0\n" + "escpos_drawer_open" + a + " 1\n" +
                                 "escpos_offline" + a + " 0\n" + "escpos_error" + a + " 0\n" +
                                 "escpos_last_poll_timestamp_seconds" + a + " 1700000000.5\n" +
                                 "escpos_last_poll_timestamp_seconds" + b + " 1700000001\n" +
                                 "escpos_poll_duration_seconds" + a + " 0.25\n" +
                                 "escpos_poll_duration_seconds" + b + " 1.5\n" + "escpos_exporter_printers 3\n" +
                                 "escpos_exporter_rounds_total 3\n" +
                                 "escpos_exporter_polls_total{result=\"up\"} 5\n" +
                                 "escpos_exporter_polls_total{result=\"down\"} 1\n" +
                                 "escpos_exporter_scrapes_total 7\n" +
                                 "escpos_exporter_round_duration_seconds 1.75\n");
    // The TYPE lines are looked for in the full text because samples() removes them.
    EXPECT_NE(text.find("# TYPE escpos_paper_out gauge\n"), std::string::npos);
    EXPECT_NE(text.find("# TYPE escpos_exporter_polls_total counter\n"), std::string::npos);
}

TEST(MonitorMetrics, PrinterThatStopsAnsweringKeepsNoStaleState) {
    PrinterMetrics m{"a", "b"};
    FleetResult r;
    r.status = StatusBytes{0x12, 0x32, 0x12, 0x72, std::nullopt, std::nullopt};
    applyPoll(m, r, 1);
    // The second poll brings no status, so applyPoll must clear the paper state that the first one
    // stored.
    r.status.reset();
    applyPoll(m, r, 2);
    EXPECT_FALSE(m.up);
    // The brace in the search text makes it match a sample only; in a TYPE line the name is
    // followed by a space.
    EXPECT_EQ(renderMetrics({m}, {}).find("escpos_paper_out{"), std::string::npos);
}

TEST(MonitorMetrics, LabelValuesAreEscaped) {
    // The backslash must not be escaped after the quote and newline, or the backslashes added for
    // those would be doubled. The 7 input characters become 10.
    EXPECT_EQ(labelValue("a\\b\"c\nd"), "a\\\\b\\\"c\\nd");
}

struct IntervalCase {
    const char *text;
    int ms; // -1: refused
};

class Interval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(Interval, Parsed) {
    const auto ms = parseInterval(GetParam().text);
    // -1 can stand for a refusal because each accepted row gives a positive number of
    // milliseconds.
    EXPECT_EQ(ms ? *ms : -1, GetParam().ms) << GetParam().text;
}

// A number without a unit is in seconds: "30" gives 30000. The upper limit includes 24h, or
// 86400000 ms, while 25h is refused. 9999999999s checks that a number too large for an int is
// refused and does not wrap to a small interval.
INSTANTIATE_TEST_SUITE_P(Forms, Interval,
                         ::testing::Values(IntervalCase{"30s", 30000}, IntervalCase{"30", 30000},
                                           IntervalCase{"500ms", 500}, IntervalCase{"2m", 120000},
                                           IntervalCase{"1h", 3600000}, IntervalCase{"24h", 86400000},
                                           IntervalCase{"99ms", -1}, IntervalCase{"25h", -1},
                                           IntervalCase{"0", -1}, IntervalCase{"s", -1},
                                           IntervalCase{"1.5s", -1}, IntervalCase{"-1s", -1},
                                           IntervalCase{"9999999999s", -1}));

} // namespace
} // namespace qzcli
