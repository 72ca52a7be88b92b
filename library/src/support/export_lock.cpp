#include "support/export_lock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <mutex>
#endif

namespace qz {
namespace {

#if defined(_WIN32)
// A critical section is re-entrant for its owning thread; it lives as long as the process.
CRITICAL_SECTION &section() {
    static CRITICAL_SECTION *s = [] {
        auto *c = new CRITICAL_SECTION;
        InitializeCriticalSection(c);
        return c;
    }();
    return *s;
}
#else
// Never destroyed: a thread may still call in while the process exits.
std::recursive_mutex &mutex() {
    static auto *m = new std::recursive_mutex;
    return *m;
}
#endif

} // namespace

#if defined(_WIN32)
ExportLock::ExportLock() {
    EnterCriticalSection(&section());
}
ExportLock::~ExportLock() {
    LeaveCriticalSection(&section());
}
#else
ExportLock::ExportLock() {
    mutex().lock();
}
ExportLock::~ExportLock() {
    mutex().unlock();
}
#endif

} // namespace qz
