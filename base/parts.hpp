// Work split into parts that run on the cores at once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// Past a few cores the disk and memory bandwidth set the pace, and each
// part costs a buffer.
inline constexpr size_t kMostParts = 8;

// The cores this process may run on, at least 1 and at most kMostParts: a
// run bound to fewer cores than the machine has (taskset, a container's
// cpuset) gains nothing from more threads than it may use. Asked of the
// system once.
size_t usable_cores();

namespace parts_detail {

using Part = void (*)(const void* work, size_t k);

// Hands parts 1 .. count - 1 of `work` to the run's workers, started at the
// first call and kept for every later one, so that no pass waits for a new
// thread to be placed on a core. Returns how many parts they took, from 1
// on: none where the workers are busy with another caller's parts (a batch
// of files on several threads) or none could start.
size_t hand_to_workers(Part part, const void* work, size_t count);

// Waits until the workers have ended the parts handed to them.
void wait_for_workers();

}  // namespace parts_detail

// run_parts on threads started for the call, each part but the first on
// one of its own; a thread that cannot start leaves its part to the
// calling thread.
template <class Work>
void run_parts_on_new_threads(size_t count, const Work& work) {
    std::array<std::thread, kMostParts> threads;
    for (size_t k = 1; k < count; ++k) {
        try {
            threads[k] = std::thread([&work, k] { work(k); });
        } catch (...) {
        }
    }
    work(0);
    for (size_t k = 1; k < count; ++k) {
        if (threads[k].joinable()) {
            threads[k].join();
        } else {
            work(k);
        }
    }
}

// Runs work(0) .. work(count - 1), count at most kMostParts, work(0) on the
// calling thread and each other part on a worker of the run's (or, while
// those serve another caller, a thread of its own). A thread that cannot
// start (few resources, a tight address-space limit) leaves its part to
// the calling thread: slower, never a failure. `work` catches its own
// failures.
template <class Work>
void run_parts(size_t count, const Work& work) {
    if (count <= 1) {
        if (count == 1) work(0);
        return;
    }
    const parts_detail::Part part = [](const void* given, size_t k) {
        (*static_cast<const Work*>(given))(k);
    };
    const size_t taken = parts_detail::hand_to_workers(part, &work, count);
    if (taken == 0) return run_parts_on_new_threads(count, work);
    work(0);
    for (size_t k = taken + 1; k < count; ++k) work(k);
    parts_detail::wait_for_workers();
}

// A thread beside the parts, for work that runs along a pass (a compressed
// input inflated ahead of its reader): started here, as every thread is.
// Null where it cannot start; the caller then does the work itself.
struct CompanionThread;
CompanionThread* start_companion_thread(void (*run)(void* context), void* context);
// Waits for the thread's work to end, and frees it.
void join_companion_thread(CompanionThread* thread);

// Runs work() on `count` threads at once, the calling thread among them:
// workers that take their items from one shared queue until it is empty.
// A thread that cannot start (few resources, a tight address-space limit)
// leaves its items to the workers that did: fewer at once, never a failure.
// `work` catches its own failures.
template <class Work>
void run_workers(size_t count, const Work& work) {
    std::vector<std::thread> threads;
    for (size_t k = 1; k < count; ++k) {
        try {
            threads.emplace_back([&work] { work(); });
        } catch (...) {
            break;
        }
    }
    work();
    for (std::thread& thread : threads) thread.join();
}

// The parts for a pass over `items` entries of the table held in memory:
// one below 65,536 (a thread costs more than it saves), else a part per
// core up to 4, past which memory bandwidth sets the pace.
inline size_t parts_for_entries(size_t items) {
    return items < (size_t{1} << 16) ? 1 : std::min<size_t>(usable_cores(), 4);
}

// run_parts for work that may fail: each part's failure is kept, and the
// first part's that failed is passed on once every part has ended.
template <class Work>
void run_parts_passing_failure(size_t count, const Work& work) {
    std::vector<std::exception_ptr> failures(count);
    run_parts(count, [&](size_t k) {
        try {
            work(k);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}
