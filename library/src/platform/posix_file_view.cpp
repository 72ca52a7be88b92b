#include "posix_file_view.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <mutex>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qz::posix {
namespace {

// One view in use. A slot is taken through `used`; `end` is written before `begin` and `begin`
// cleared first, so the handler sees a whole range or none.
struct ViewSlot {
    std::atomic<bool> used{false};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> shrank{false};
};

// Views open at once: one per conversion running, and conversions are rarely concurrent.
constexpr int kSlots = 16;
ViewSlot g_slots[kSlots];

std::once_flag g_installOnce;
bool g_installed = false;
struct sigaction g_previous {}; // the SIGBUS action before ours, written before ours goes in
std::uintptr_t g_pageSize = 4096;

// Zero pages from the faulting page to the end of the view, so the reader goes on.
bool coverWithZeros(ViewSlot &slot, std::uintptr_t at, std::uintptr_t end) {
    const std::uintptr_t page = at & ~(g_pageSize - 1);
    void *zeros = ::mmap(reinterpret_cast<void *>(page), end - page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED)
        return false;
    slot.shrank.store(true, std::memory_order_relaxed);
    return true;
}

// A SIGBUS that is not a view's goes to the action there was before ours.
void passOn(int sig, siginfo_t *info, void *context) {
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    const auto handler = g_previous.sa_handler;
    if (handler != SIG_DFL && handler != SIG_IGN) {
        handler(sig);
        return;
    }
    const bool sent = info->si_code <= 0; // kill() or sigqueue(), not a fault
    if (handler == SIG_IGN && sent)
        return;
    // The default action back in place: a fault happens again when the instruction is
    // retried, a sent signal is raised again once this handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    if (sent)
        ::raise(sig);
}

void onBus(int sig, siginfo_t *info, void *context) {
    const int savedErrno = errno;
    bool covered = false;
    if (info->si_code > 0) {
        const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (ViewSlot &slot : g_slots) {
            const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
            const std::uintptr_t end = slot.end.load(std::memory_order_relaxed);
            if (begin != 0 && at >= begin && at < end) {
                covered = coverWithZeros(slot, at, end);
                break;
            }
        }
    }
    errno = savedErrno;
    if (!covered)
        passOn(sig, info, context);
}

bool ownsSigbus() {
    struct sigaction now {};
    return ::sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onBus;
}

// Installs the handler on first use; afterwards only checks that it is still the one in place.
bool handlerInPlace() {
    std::call_once(g_installOnce, [] {
        g_pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        if (::sigaction(SIGBUS, nullptr, &g_previous) != 0)
            return;
        struct sigaction ours {};
        ours.sa_sigaction = onBus;
        ours.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset(&ours.sa_mask);
        g_installed = ::sigaction(SIGBUS, &ours, nullptr) == 0;
    });
    return g_installed && ownsSigbus();
}

// When the library is unloaded, the handler's code goes with it: the action before it returns.
struct RestoreAtUnload {
    ~RestoreAtUnload() {
        if (g_installed && ownsSigbus())
            ::sigaction(SIGBUS, &g_previous, nullptr);
    }
} g_restoreAtUnload;

ViewSlot *takeSlot() {
    for (ViewSlot &slot : g_slots) {
        bool free = false;
        if (slot.used.compare_exchange_strong(free, true, std::memory_order_acquire))
            return &slot;
    }
    return nullptr;
}

} // namespace

const std::uint8_t *mapFileView(int fd, std::uint64_t size) {
    if (size == 0 || size > std::numeric_limits<std::size_t>::max() || !handlerInPlace())
        return nullptr;
    ViewSlot *slot = takeSlot();
    if (!slot)
        return nullptr;
    void *view = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        slot->used.store(false, std::memory_order_release);
        return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(view);
    slot->shrank.store(false, std::memory_order_relaxed);
    slot->end.store(begin + std::uintptr_t(size), std::memory_order_relaxed);
    slot->begin.store(begin, std::memory_order_release);
    return static_cast<const std::uint8_t *>(view);
}

bool unmapFileView(const std::uint8_t *view, std::uint64_t size) {
    const auto begin = reinterpret_cast<std::uintptr_t>(view);
    ViewSlot *slot = nullptr;
    for (ViewSlot &candidate : g_slots)
        if (candidate.begin.load(std::memory_order_relaxed) == begin)
            slot = &candidate;
    const bool intact = !slot || !slot->shrank.load(std::memory_order_relaxed);
    if (slot) {
        slot->begin.store(0, std::memory_order_release);
        slot->end.store(0, std::memory_order_relaxed);
    }
    ::munmap(const_cast<std::uint8_t *>(view), std::size_t(size));
    if (slot)
        slot->used.store(false, std::memory_order_release);
    return intact;
}

} // namespace qz::posix
