// The numbers `qz monitor` serves: each printer's last polled status as Prometheus gauges
// (labels printer and port), and the monitor's own counters, in the Prometheus text format.
#pragma once

#include "fleet_runner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzcli {

struct PrinterMetrics {
    std::string name, port;
    bool polled = false;             // polled at least once
    bool up = false;                 // the last poll got a status answer
    PrinterStatus status;            // from the last poll that got one
    double lastPollUnixSeconds = 0;  // when the last poll ended
    double pollSeconds = 0;          // how long it took
};

struct MonitorCounters {
    std::uint64_t rounds = 0;        // polling rounds finished
    std::uint64_t pollsUp = 0;       // printer polls that got an answer
    std::uint64_t pollsDown = 0;     // printer polls that did not
    std::uint64_t scrapes = 0;       // /metrics requests served
    double lastRoundSeconds = 0;
};

// A printer's metrics after a poll's result, ended at unixSeconds.
void applyPoll(PrinterMetrics &m, const FleetResult &r, double unixSeconds);

// The exposition: HELP and TYPE once per metric, a sample per printer. A printer that is not up
// has escpos_up 0 and its poll times, but no state gauges (its state is not known).
std::string renderMetrics(const std::vector<PrinterMetrics> &printers, const MonitorCounters &counters);

// A label value escaped for the text format (backslash, quote, line end).
std::string labelValue(const std::string &text);

// "30s", "500ms", "2m", "1h" or a plain number of seconds, in milliseconds (100 ms to 1 day).
std::optional<int> parseInterval(const std::string &text);

} // namespace qzcli
