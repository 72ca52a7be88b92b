// What `qz fleet` prints: a line per printer as it finishes, a summary, and the whole report as
// JSON or CSV.
#pragma once

#include "fleet_runner.h"

#include <string>
#include <vector>

namespace qzcli {

// "p3  127.0.0.13:9100  ok  ready: online  0.21 s"; nameWidth pads the name.
std::string fleetLine(const FleetResult &r, std::size_t nameWidth);

// "14 printers: 9 ok, 5 failed (3 paper out, 2 port failure) in 1.3 s"
std::string fleetSummary(const std::vector<FleetResult> &results, double seconds);

// {"command": ..., "printers": [{"name", "port", "ok", "exit_code", "words", "seconds",
// "attempts", "started"[, "status": {...}]}...], "summary": {...}}
std::string fleetJson(const std::string &command, const std::vector<FleetResult> &results, double seconds);

// A header line, then one row per printer: name,port,ok,exit_code,words,seconds,attempts
std::string fleetCsv(const std::vector<FleetResult> &results);

// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string &text);

} // namespace qzcli
