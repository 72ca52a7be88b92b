#pragma once
// Many printers in one process: one live printer per TCP endpoint, each with its own
// interpreter, NV memory, paper folder and control port, each served on its own thread. A shop's
// worth of tills (or a hundred of them on 127.0.0.x) costs one process instead of one each.
#include "live.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vp {

constexpr std::size_t kMaxPrinters = 1024;

// Expands the --listen values into endpoints, in order: "ADDR:PORT", "A.B.C.X-Y:PORT" (a range
// of the address's last number) and "A.B.C.D-E.F.G.H:PORT" (a range of whole addresses); an
// empty value adds none. False with a message when a value is none of these, a range runs
// backwards, or more than kMaxPrinters endpoints result.
bool expandListen(const std::vector<std::string> &values, std::vector<std::string> &endpoints,
                  std::string &error);

// The options of printer `index` when several share the process: its own paper and NV folders
// below the common ones (named after its endpoint), no pseudo-terminal or FIFO, and control port
// PORT + index when the common control port is not 0 (0: each its own free port).
LiveOptions printerOptions(const LiveOptions &common, const std::string &endpoint, std::size_t index);

// Starts one printer per endpoint (all or none), prints where each listens and is controlled,
// and serves them until stopPrinterSet(). The process's exit code.
int runPrinterSet(const LiveOptions &common, const std::vector<std::string> &endpoints);

// Stops every printer of the set; safe in a signal handler.
void stopPrinterSet();

} // namespace vp
