// The built-in command tables of rwPP: printer queries (GS g 4, GS I), the real-time status
// request (DLE EOT 1) and the extended parameter writes (GS g 8).
#pragma once

#include <cstdint>
#include <string>

namespace qz {

// The extended table is selected by this baud value; its commands go to TCP port 9100.
constexpr std::int32_t kExtendedModeBaud = 960517;
constexpr std::int32_t kExtendedModeTcpPort = 9100;
constexpr std::int32_t kStatusIndex = 101;
constexpr std::int32_t kLastQueryIndex = 23;
constexpr std::int32_t kFirstExtendedIndex = 51;
constexpr std::int32_t kLastExtendedIndex = 73;

// Query table entry 1..23, or the status entry for 101. Empty outside.
std::string queryCommand(std::int32_t index);

// Extended table entry for index 51..73 (some are empty). Empty outside.
std::string extendedCommand(std::int32_t index);

} // namespace qz
