// The printer's real-time status (DLE EOT 1, 2 and 4) as printer-state-reasons, and the way the
// application asks a device for it: one query at a time on an open device, each answered by one
// byte.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <optional>

namespace qzapp {

struct StatusBytes {
    std::optional<std::uint8_t> printer; // DLE EOT 1
    std::optional<std::uint8_t> offline; // DLE EOT 2: off-line causes
    std::optional<std::uint8_t> paper;   // DLE EOT 4: roll paper sensors
};

// The reasons the status decides; every other reason is left as it is.
constexpr pappl_preason_t kStatusReasons = PAPPL_PREASON_MEDIA_LOW | PAPPL_PREASON_MEDIA_EMPTY |
                                           PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_OFFLINE |
                                           PAPPL_PREASON_OTHER;

// paper near end -> media-low, paper end -> media-empty, cover open -> cover-open, an error ->
// other; no answer, or off line for no cause the printer names (cover, paper end, error) ->
// offline.
pappl_preason_t reasonsOf(const StatusBytes &status);

// Whether a job must wait before printing: paper out or cover open.
bool mustWait(const StatusBytes &status);

// Asks an open device: DLE EOT 1, then (each time the one before was answered) DLE EOT 2 and 4.
StatusBytes queryStatus(pappl_device_t *device);

} // namespace qzapp
