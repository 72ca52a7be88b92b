/*
 * Routes each platform() call through one borrowed, never deleted pointer, so swaps apply from the
 * next call.
 */
#include "platform.h"

namespace qz {
namespace {
Platform *g_installed = nullptr;
}

Platform &platform() {
    return g_installed ? *g_installed : systemPlatform();
}

void setPlatform(Platform *p) {
    g_installed = p;
}

} // namespace qz
