/*
 * Runs read_gzip on a companion thread and passes the blocks it fills to the reader through a
 * bounded queue. The worker takes a spare block, inflates into it without the lock and queues it
 * in full; read_ahead copies out of the front block and puts the emptied one back in spare. One
 * mutex guards both lists and the flags, and one condition variable wakes either side. The stream
 * is the worker's until stop_inflate_ahead has joined the thread.
 */
#include "io/inflate_ahead.hpp"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "base/parts.hpp"
#include "io/gzip.hpp"

namespace {

constexpr size_t kBlock = size_t{1} << 20;
// Inflated blocks waiting for the reader: enough to even out the two
// threads' pace, few enough to cost little memory.
constexpr size_t kBlocksAhead = 4;

}  // namespace

struct InflateAhead {
    std::unique_ptr<GzipStream, GzipStreamDeleter> gzip;
    std::mutex mutex;
    std::condition_variable changed;
    // Each block with the bytes filled in it, in stream order; the count is never 0, as an empty
    // read sets done instead.
    std::deque<std::pair<std::unique_ptr<char[]>, size_t>> full;
    std::vector<std::unique_ptr<char[]>> spare;
    bool done = false;
    bool stop = false;
    std::exception_ptr failure;
    // This and the two counts below are touched by the reader alone, so they need no lock.
    std::unique_ptr<char[]> current;  // the reader's block
    size_t current_size = 0;
    size_t current_used = 0;
    CompanionThread* thread = nullptr;
};

namespace {

void inflate(InflateAhead& ahead) {
    try {
        for (;;) {
            std::unique_ptr<char[]> block;
            {
                std::unique_lock<std::mutex> lock(ahead.mutex);
                // A stop is noticed only here, so one that comes during read_gzip waits for that
                // block.
                ahead.changed.wait(lock,
                                   [&] { return ahead.stop || ahead.full.size() < kBlocksAhead; });
                if (ahead.stop) return;
                if (!ahead.spare.empty()) {
                    block = std::move(ahead.spare.back());
                    ahead.spare.pop_back();
                }
            }
            // At most five blocks come to exist: four queued and one with the reader.
            if (!block) block.reset(new char[kBlock]);
            size_t n = read_gzip(*ahead.gzip, block.get(), kBlock);
            std::lock_guard<std::mutex> lock(ahead.mutex);
            if (n == 0) {
                ahead.done = true;
            } else {
                ahead.full.emplace_back(std::move(block), n);
            }
            ahead.changed.notify_all();
            if (n == 0) return;
        }
    } catch (...) {
        // Unwinding has already released a lock taken in the loop, so locking again cannot
        // deadlock.
        std::lock_guard<std::mutex> lock(ahead.mutex);
        ahead.failure = std::current_exception();
        ahead.done = true;
        ahead.changed.notify_all();
    }
}

}  // namespace

InflateAhead* start_inflate_ahead(std::unique_ptr<GzipStream, GzipStreamDeleter>& gzip) {
    auto ahead = std::make_unique<InflateAhead>();
    ahead->gzip = std::move(gzip);
    ahead->thread = start_companion_thread(
        [](void* context) { inflate(*static_cast<InflateAhead*>(context)); }, ahead.get());
    if (!ahead->thread) {
        gzip = std::move(ahead->gzip);  // read in place: slower, never a failure
        return nullptr;
    }
    return ahead.release();
}

std::unique_ptr<GzipStream, GzipStreamDeleter> stop_inflate_ahead(InflateAhead* ahead) {
    {
        std::lock_guard<std::mutex> lock(ahead->mutex);
        ahead->stop = true;
    }
    ahead->changed.notify_all();
    // The worker may still be inside read_gzip, so the stream can be moved out only after the
    // join.
    join_companion_thread(ahead->thread);
    std::unique_ptr<GzipStream, GzipStreamDeleter> gzip = std::move(ahead->gzip);
    delete ahead;
    return gzip;
}

size_t read_ahead(InflateAhead& ahead, char* out, size_t capacity) {
    size_t given = 0;
    while (given < capacity) {
        if (ahead.current_used == ahead.current_size) {
            std::unique_lock<std::mutex> lock(ahead.mutex);
            if (ahead.current) ahead.spare.push_back(std::move(ahead.current));
            ahead.current_size = ahead.current_used = 0;
            ahead.changed.notify_all();
            ahead.changed.wait(lock, [&] { return !ahead.full.empty() || ahead.done; });
            // Queued blocks come before the end or a failure, even when done is already set.
            if (ahead.full.empty()) {
                if (ahead.failure) std::rethrow_exception(ahead.failure);
                // Both counts are 0 here, so a later call gets back to this point and gives 0
                // again.
                break;
            }
            ahead.current = std::move(ahead.full.front().first);
            ahead.current_size = ahead.full.front().second;
            ahead.full.pop_front();
            ahead.changed.notify_all();
        }
        size_t n = std::min(capacity - given, ahead.current_size - ahead.current_used);
        std::memcpy(out + given, ahead.current.get() + ahead.current_used, n);
        ahead.current_used += n;
        given += n;
    }
    return given;
}
