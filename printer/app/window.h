#pragma once
// The live printer's window: the paper roll as it prints (newest page at the bottom) and the
// event log. The printer serves on a thread of its own while the window runs.
#include "live.h"

namespace vp {

int runWindow(LivePrinter &printer, int argc, char **argv);

} // namespace vp
