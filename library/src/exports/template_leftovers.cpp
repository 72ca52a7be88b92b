// Leftovers of the library's project template: exported, used by nothing, kept because
// callers built against earlier releases may still resolve them.
#include "qz4100.h"

int nQzdll = 0;

int fnQzdll() {
    return 42;
}

CQzdll::CQzdll() = default;
