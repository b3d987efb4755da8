/*
 * Keeps the earliest ending stretch while threads report theirs concurrently, and turns stretch
 * line numbers into the file's.
 */
#include "io/stretches.hpp"

#include "base/fail.hpp"
#include "io/input_bytes.hpp"

void fail_counted_on(RunFailure failure, long long lines_before) {
    if (failure.line > 0) failure.line += lines_before;
    throw failure;
}

long long line_start_at(const InputBytes& file, long long from, long long size) {
    // One byte back, so a line starting exactly at `from` counts.
    return line_start_after(file, from - 1, size);
}

void end_text_at(Stretches& stretches, size_t index) {
    size_t seen = stretches.first_end.load();
    // Only lowers the mark: 3 replaces 5, 7 does not; a failed exchange reloads `seen`.
    while (index < seen && !stretches.first_end.compare_exchange_weak(seen, index)) {
    }
}

void read_again(Stretches& stretches, size_t count) {
    for (Stretch& stretch : stretches.parts) stretch.failure = nullptr;
    stretches.first_end = count;
}
