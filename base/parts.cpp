/*
 * Keeps a pool of detached threads that serve one caller at a time through a single record guarded
 * by its mutex. hand_to_workers fills in the record and raises the call count, serve runs the
 * parts with the mutex released, and wait_for_workers blocks until the last has ended. A nonzero
 * return from the first obliges the caller to call the last, which clears busy; until then the
 * work must stay alive.
 */
#include "base/parts.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

size_t count_usable_cores() {
    size_t cores = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        size_t count = static_cast<size_t>(CPU_COUNT(&allowed));
        // hardware_concurrency gives 0 when it cannot tell. With 16 cores and 2 allowed the result
        // is 2; with all 16 allowed the clamp makes it 8.
        if (cores == 0 || count < cores) cores = count;
    }
    return std::clamp<size_t>(cores, 1, kMostParts);
}

}  // namespace

size_t usable_cores() {
    static const size_t cores = count_usable_cores();
    return cores;
}

namespace {

// The run's workers: worker k - 1 runs part k of each call handed to them.
// Never destroyed: they wait for parts until the process ends.
struct Workers {
    std::mutex mutex;
    std::condition_variable wake;  // parts handed out
    std::condition_variable done;  // the last part handed out has ended
    size_t started = 0;
    bool busy = false;
    unsigned long long call = 0;  // counts the calls handed out
    parts_detail::Part part = nullptr;
    const void* work = nullptr;
    size_t taken = 0;
    size_t running = 0;
};

Workers* kept_workers = nullptr;

// A child of fork has none of the parent's threads: it starts its own.
void forget_workers_in_child() {
    // A fresh object, since the old mutex may have been copied while locked by a thread the child
    // lacks. _Fork does not run this handler.
    kept_workers = new Workers;
}

Workers& workers() {
    static const bool once = [] {
        kept_workers = new Workers;
        ::pthread_atfork(nullptr, nullptr, forget_workers_in_child);
        return true;
    }();
    (void)once;
    return *kept_workers;
}

void serve(Workers& pool, size_t k) {
    unsigned long long seen = 0;
    std::unique_lock<std::mutex> lock(pool.mutex);
    for (;;) {
        // A worker just started cannot take the mutex until hand_to_workers has raised call, so
        // its seen of 0 differs and it joins that same call.
        pool.wake.wait(lock, [&] { return pool.call != seen; });
        seen = pool.call;
        if (k > pool.taken) continue;
        const parts_detail::Part part = pool.part;
        const void* work = pool.work;
        lock.unlock();
        part(work, k);
        lock.lock();
        // One waiter at most, since busy admits a single caller.
        if (--pool.running == 0) pool.done.notify_one();
    }
}

}  // namespace

namespace parts_detail {

size_t hand_to_workers(Part part, const void* work, size_t count) {
    Workers& pool = workers();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.busy) return 0;
    while (pool.started + 1 < count) {
        try {
            std::thread(serve, std::ref(pool), pool.started + 1).detach();
        } catch (...) {
            break;
        }
        ++pool.started;
    }
    // count must be at least 1, or count - 1 wraps. For 4 parts and 2 workers started, 2 are taken
    // and part 3 stays with the caller.
    const size_t taken = std::min(count - 1, pool.started);
    if (taken == 0) return 0;
    pool.busy = true;
    pool.part = part;
    pool.work = work;
    pool.taken = taken;
    pool.running = taken;
    ++pool.call;
    pool.wake.notify_all();
    return taken;
}

void wait_for_workers() {
    Workers& pool = workers();
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.done.wait(lock, [&] { return pool.running == 0; });
    pool.busy = false;
}

}  // namespace parts_detail

struct CompanionThread {
    std::thread thread;
};

CompanionThread* start_companion_thread(void (*run)(void* context), void* context) {
    auto companion = std::make_unique<CompanionThread>();
    try {
        companion->thread = std::thread(run, context);
    } catch (...) {
        return nullptr;
    }
    // The caller owns the object until join_companion_thread deletes it.
    return companion.release();
}

void join_companion_thread(CompanionThread* companion) {
    if (!companion) return;
    if (companion->thread.joinable()) companion->thread.join();
    delete companion;
}
