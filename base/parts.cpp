/*
 * Counts the cores once, in a function-local static whose initialisation is thread-safe.
 */
#include "base/parts.hpp"

#include <sched.h>

#include <algorithm>

namespace {

size_t count_usable_cores() {
    size_t cores = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        size_t count = static_cast<size_t>(CPU_COUNT(&allowed));
        // A hardware count of 0 means unknown, so the affinity mask then decides alone.
        if (cores == 0 || count < cores) cores = count;
    }
    return std::clamp<size_t>(cores, 1, kMostParts);
}

}  // namespace

size_t usable_cores() {
    static const size_t cores = count_usable_cores();
    return cores;
}
