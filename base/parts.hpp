// Work split into parts that run on the cores at once.
#pragma once

#include <array>
#include <cstddef>
#include <thread>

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
