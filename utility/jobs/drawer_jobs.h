#pragma once
// Cash drawer kicks: ESC p m 100 100, a 200 ms pulse then 200 ms off on the drawer's pin.
#include "jobs/bytes.h"

namespace jobs::Drawer {

// Drawer 1 (connector pin 2, m = 0) or drawer 2 (pin 5, m = 1).
inline Bytes kickJob(int drawer) {
    const char m = drawer == 2 ? 1 : 0;
    return Bytes("\x1bp", 2) + m + char(100) + char(100);
}

} // namespace jobs::Drawer
