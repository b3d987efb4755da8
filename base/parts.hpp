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

// Runs work(0) .. work(count - 1), count at most kMostParts, work(0) on the
// calling thread and each other part on a thread of its own. A thread that
// cannot start (few resources, a tight address-space limit) leaves its part
// to the calling thread: slower, never a failure. `work` catches its own
// failures.
template <class Work>
void run_parts(size_t count, const Work& work) {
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
