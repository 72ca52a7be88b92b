// Status questions to many TCP printers at once from one process: one connection a printer, the
// status questions of `qz status` asked in turn on it (DLE EOT 1 to 4, GS I 1, GS I 67), every
// connection in one poll loop. `qz discover` tries a range with it; `qz fleet ... status` asks an
// inventory of TCP printers with it, so a sweep of hundreds costs no process per printer.
#pragma once

#include "printer_status.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qzcli {

struct SweepTarget {
    std::uint32_t address = 0; // IPv4, host order
    int port = 9100;
};

struct SweepSettings {
    int connectMs = 500;       // a connection not made by then: nobody there
    int answerMs = 1000;       // each answer
    std::size_t parallel = 256; // connections at once (bounded again by the open file limit)
    // discover: only a DLE EOT status byte (bits 1 and 4 set, 0 and 7 clear) to the first
    // question counts as a printer; fleet takes any byte, as `qz status` does.
    bool statusBytesOnly = false;
};

struct SweepOutcome {
    bool connected = false;
    int connectError = 0;  // errno of a failed connection (ETIMEDOUT when none came in time)
    bool answered = false; // the first question was answered
    StatusBytes status;
    double seconds = 0;    // from the connection attempt to the last answer
};

// Asks targets 0..count-1 (target(i) gives each), at most settings.parallel at once, and calls
// done(i, outcome) as each finishes. stop() is asked between rounds: once it says true, no new
// target starts and the open connections are closed; targets not finished then get no call.
// Returns how many targets finished.
std::uint64_t sweepStatus(std::uint64_t count, const std::function<SweepTarget(std::uint64_t)> &target,
                          const SweepSettings &settings,
                          const std::function<void(std::uint64_t, const SweepOutcome &)> &done,
                          const std::function<bool()> &stop = {});

// "127.0.0.10" for an address in host order.
std::string dottedAddress(std::uint32_t address);

// Lifts the soft open file limit to the hard one (a sweep holds a socket per connection).
void raiseFileLimit();
// How many descriptors of `wanted` the open file limit leaves room for (at least 1).
std::size_t socketsAllowed(std::size_t wanted);

} // namespace qzcli
