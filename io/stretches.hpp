// Reading a plain file in stretches on the usable cores: the file cut at
// line starts, each stretch read on a core by its reader's "read one
// stretch", the earliest failure in file order winning, and the stretches'
// outcomes joined in file order. A stretch is read once: its reader counts
// its lines from 1, and the stretches before it say where that line is in
// the file.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/fail.hpp"
#include "base/parts.hpp"
#include "io/input_bytes.hpp"

// A reader of one stretch fails at a line counted from the stretch's first
// line (base's fail_at_line); the join makes it the file's line once, counted
// on from `lines_before`, the lines of the stretches before it, and ends the
// run with it.
[[noreturn]] void fail_counted_on(RunFailure failure, long long lines_before);

// Less text than this is read whole before extra threads would pay for
// their start.
inline constexpr long long kStretchedFrom = 4LL << 20;

struct Stretch {
    long long begin = 0;
    long long end = LLONG_MAX;   // the last stretch reads on to the file's end
    std::exception_ptr failure;  // what ended its reading
};

struct Stretches {
    std::vector<Stretch> parts;
    // The first stretch, in file order, whose reading ends the text's:
    // nothing after it can change the outcome.
    std::atomic<size_t> first_end{0};
};

// Cuts bytes [begin, end) into `count` stretches of about equal shares, each
// cut where `cut_at(from)` says: a line start at or after `from` (or `end`).
template <class CutAt>
void cut_stretches(Stretches& stretches, long long begin, long long end, size_t count,
                   const CutAt& cut_at) {
    stretches.parts.assign(count, Stretch());
    stretches.first_end = count;
    const long long share = (end - begin) / static_cast<long long>(count);
    for (size_t k = 0; k < count; ++k) {
        Stretch& stretch = stretches.parts[k];
        stretch.begin = begin;
        if (k + 1 == count) break;
        const long long cut = stretches.parts[0].begin + share * static_cast<long long>(k + 1);
        stretch.end = cut <= begin ? begin : cut_at(cut);
        begin = stretch.end;
    }
}

// The offset of the first line start after byte `from` - 1 of `file`:
// where a plain file's stretches are cut.
long long line_start_at(const InputBytes& file, long long from, long long size);

// Whether stretch `index` may stop reading: an earlier one has ended the
// text's. Cheap enough to ask every few thousand lines.
inline bool ended_before(const Stretches& stretches, size_t index) {
    return stretches.first_end.load(std::memory_order_relaxed) < index;
}

// Stretch `index` ends the text's reading: it failed, or the text ends in
// it (a loop's end, a fault that a later pass reports).
void end_text_at(Stretches& stretches, size_t index);

// Runs read(k) for each of the first `count` stretches (all by default),
// on up to a core each: each core takes the next stretch that none has
// taken, so that one that starts late or runs slower reads fewer. A
// failure is kept as the stretch's and ends the reading of those after it.
template <class Read>
void read_stretches(Stretches& stretches, const Read& read, size_t count = SIZE_MAX) {
    count = std::min(count, stretches.parts.size());
    std::atomic<size_t> next{0};
    run_parts(std::min(count, usable_cores()), [&](size_t) {
        for (size_t k; (k = next.fetch_add(1)) < count;) {
            try {
                read(k);
            } catch (...) {
                stretches.parts[k].failure = std::current_exception();
                end_text_at(stretches, k);
            }
        }
    });
}

// For a second pass over the stretches: no failures, and the text read up
// to the end of the first `count`.
void read_again(Stretches& stretches, size_t count);

// How a stretch's outcome joins those before it.
enum class Joined {
    go_on,       // the text goes on into the next stretch
    ended,       // the text ends in this stretch
    unjoinable,  // the cut was not where a reading could start: read the text whole
};
struct JoinStep {
    Joined how = Joined::go_on;
    long long lines = 0;  // the lines of the stretch, as its reader counted them
};

// Walks the first `count` stretches in file order: a stretch's failure ends
// the run as the file's (its line counted on from the lines of the
// stretches before), else `join(k, lines_before)` puts its outcome after
// theirs. Returns how the last stretch walked joined.
template <class Join>
Joined join_in_file_order(const Stretches& stretches, const Join& join, size_t count = SIZE_MAX) {
    count = std::min(count, stretches.parts.size());
    long long lines_before = 0;
    for (size_t k = 0; k < count; ++k) {
        const Stretch& stretch = stretches.parts[k];
        if (stretch.failure) {
            try {
                std::rethrow_exception(stretch.failure);
            } catch (const RunFailure& failure) {
                fail_counted_on(failure, lines_before);
            }
        }
        JoinStep step = join(k, lines_before);
        if (step.how != Joined::go_on) return step.how;
        lines_before += step.lines;
    }
    return Joined::go_on;
}
