#include "lines/entry_lines.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "base/fail.hpp"
#include "base/parts.hpp"
#include "base/write_all.hpp"

namespace {

// A copy of many atoms is formatted in chunks on several threads. Every
// line's place, serial and segment follow from the chain changes before
// it, so any thread can format any chunk.
constexpr size_t kParallelAtoms = size_t{1} << 12;
// From this size on, a copy into a regular file is cut into one range of
// chunks per core, each formatted and written at its offset by its own
// thread. Smaller copies go through a pipeline: other threads format, the
// calling thread writes in order, which also serves pipes and compressed
// output. Measured on two cores, each is the faster one on its side.
constexpr size_t kLargeCopy = size_t{1} << 17;
// Small enough to stay in the core's cache until the kernel has copied it
// into the file: buffers of 1 MiB made the whole run a third slower.
constexpr size_t kPartBuffer = size_t{1} << 16;

// Entries moved at once into a thread's scratch: a chunk's worth and more.
constexpr size_t kMovedAtOnce = 1024;

int saturated(long long value) {
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// What the lines of a copy are made of.
struct CopyLines {
    const AtomTable& table;
    const EntrySelection& selection;
    const Motion& motion;
    const LineStyle& style;
    size_t last;  // segments close here
};

// The lines of the selected entries of [begin, end) into the space that
// `reserve(most)` gives, of which `keep(bytes)` keeps what a line used,
// numbered on from `numbers`. A moved copy's entries are moved here, a
// block at a time, into this thread's scratch.
// `kRaised`: some entries are written with a raised occupancy.
template <bool kRaised, class Reserve, class Keep>
void put_lines_of(const CopyLines& copy, size_t begin, size_t end, LineNumbers& numbers,
                  Reserve&& reserve, Keep&& keep) {
    const AtomTable& table = copy.table;
    const LineStyle& style = copy.style;
    char segl[kSegmentLabel];
    style.segment_label(numbers.nseg, segl);
    size_t segment_first = 0;
    long long segment_atoms = 0;
    // The coordinates of entry i are at index i - base.
    const double* x = table.x.get();
    const double* y = table.y.get();
    const double* z = table.z.get();
    size_t base = 0;
    double moved_x[kMovedAtOnce];
    double moved_y[kMovedAtOnce];
    double moved_z[kMovedAtOnce];
    size_t moved_end = begin;  // entries [base, moved_end) are in the scratch
    // The next entry written with a raised occupancy, held apart as in
    // walk_segments.
    const RaisedOccupancy* raised = copy.selection.raised.data();
    const RaisedOccupancy* const raised_end = raised + copy.selection.raised.size();
    raised = std::lower_bound(raised, raised_end, begin,
                              [](const RaisedOccupancy& r, size_t i) { return r.entry < i; });
    size_t upcoming_raised = raised != raised_end ? raised->entry : SIZE_MAX;
    walk_segments(
        table, copy.selection, begin, end, copy.last,
        [&](size_t i) {
            if (copy.motion.op && i >= moved_end) {
                base = i;
                moved_end = std::min(end, i + kMovedAtOnce);
                transform_entries(table, *copy.motion.op, copy.motion.translate, base, moved_end,
                                  moved_x, moved_y, moved_z);
                x = moved_x;
                y = moved_y;
                z = moved_z;
            }
            if (numbers.segments && segment_atoms++ == 0) segment_first = i;
            if (numbers.written) ++numbers.written->atoms;
            count_up(numbers.nser);
            double occupancy = table.occupancy[i];
            if (kRaised && i >= upcoming_raised) {
                while (raised != raised_end && raised->entry < i) ++raised;
                if (raised != raised_end && raised->entry == i) occupancy = (raised++)->occupancy;
                upcoming_raised = raised != raised_end ? raised->entry : SIZE_MAX;
            }
            keep(style.put_atom(reserve(style.atom_line), table, i, x[i - base], y[i - base],
                                z[i - base], occupancy, numbers.nser, segl, numbers.copy));
        },
        [&](size_t i) {
            if (numbers.segments) {
                numbers.segments->push_back({numbers.nseg, segment_first, i, segment_atoms});
                segment_atoms = 0;
            }
            if (numbers.written && numbers.written->segment_written) {
                numbers.written->segment_written(numbers.written->context, table, numbers.nseg, i,
                                                 numbers.copy);
            }
            count_up(numbers.nseg);
            count_up(numbers.nser);
            keep(style.put_ter(reserve(style.ter_line), table, i, numbers.nser));
            style.segment_label(numbers.nseg, segl);
        });
}

template <class Reserve, class Keep>
void put_lines(const CopyLines& copy, size_t begin, size_t end, LineNumbers& numbers,
               Reserve&& reserve, Keep&& keep) {
    if (copy.selection.raised.empty()) {
        put_lines_of<false>(copy, begin, end, numbers, reserve, keep);
    } else {
        put_lines_of<true>(copy, begin, end, numbers, reserve, keep);
    }
}

// Entries [first, last), all selected, in chunks of as many entries as a
// buffer holds with a TER line after each; nser and nseg as before `first`.
struct ChunkedCopy {
    CopyLines lines;
    size_t first;
    long long nser;
    long long nseg;
    int copy;
    size_t per_chunk = 0;
    size_t chunks = 0;
    std::vector<long long> ters_before;   // TER lines before each chunk, and in all
    std::vector<long long> atoms_before;  // atom lines likewise: entries not left out
};

// `written`, where given, is told of every segment.
void cut_into_chunks(ChunkedCopy& copy, WrittenLines* written) {
    const CopyLines& lines = copy.lines;
    copy.per_chunk =
        std::min(kMovedAtOnce, kPartBuffer / (lines.style.atom_line + lines.style.ter_line));
    copy.chunks = (lines.last - copy.first + copy.per_chunk - 1) / copy.per_chunk;
    copy.ters_before.assign(copy.chunks + 1, 0);
    copy.atoms_before.assign(copy.chunks + 1, 0);
    for (size_t c = 0; c < copy.chunks; ++c) {
        long long ters = 0;
        const size_t begin = copy.first + c * copy.per_chunk;
        const size_t end = std::min(lines.last, begin + copy.per_chunk);
        walk_segments(
            lines.table, lines.selection, begin, end, lines.last, [](size_t) {},
            [&](size_t i) {
                if (written && written->segment_written) {
                    written->segment_written(written->context, lines.table,
                                             saturated(copy.nseg + copy.ters_before[c] + ters), i,
                                             copy.copy);
                }
                ++ters;
            });
        copy.ters_before[c + 1] = copy.ters_before[c] + ters;
        const auto& left_out = lines.selection.left_out;
        const long long skipped = std::lower_bound(left_out.begin(), left_out.end(), end) -
                                  std::lower_bound(left_out.begin(), left_out.end(), begin);
        copy.atoms_before[c + 1] =
            copy.atoms_before[c] + static_cast<long long>(end - begin) - skipped;
    }
}

// Bytes of the chunks before chunk c.
long long offset_of_chunk(const ChunkedCopy& copy, size_t c) {
    return copy.atoms_before[c] * static_cast<long long>(copy.lines.style.atom_line) +
           copy.ters_before[c] * static_cast<long long>(copy.lines.style.ter_line);
}

// Formats chunk c into `buffer` and returns the bytes used.
size_t format_chunk(const ChunkedCopy& copy, size_t c, char* buffer) {
    const size_t begin = copy.first + c * copy.per_chunk;
    const size_t end = std::min(copy.lines.last, begin + copy.per_chunk);
    LineNumbers numbers;
    numbers.nser = saturated(copy.nser + copy.atoms_before[c] + copy.ters_before[c]);
    numbers.nseg = saturated(copy.nseg + copy.ters_before[c]);
    numbers.copy = copy.copy;
    size_t used = 0;
    put_lines(
        copy.lines, begin, end, numbers, [&](size_t) { return buffer + used; },
        [&](size_t bytes) { used += bytes; });
    return used;
}

void keep_part_buffers(OutputBuffer& output, size_t count) {
    while (output.part_buffers.size() < count) {
        output.part_buffers.emplace_back(new char[kPartBuffer]);
    }
}

// One range of chunks per part, each part formatting its chunks into a
// buffer of its own and writing them at their offsets.
void write_in_ranges(OutputBuffer& output, const ChunkedCopy& copy, size_t parts) {
    keep_part_buffers(output, parts);
    const long long start = output.written;
    std::array<int, kMostParts> refused{};
    begin_writing_at_offsets(output);
    run_parts(parts, [&](size_t k) {
        char* buffer = output.part_buffers[k].get();
        for (size_t c = copy.chunks * k / parts; c < copy.chunks * (k + 1) / parts; ++c) {
            size_t used = format_chunk(copy, c, buffer);
            refused[k] = pwrite_all(output.fd, buffer, used, start + offset_of_chunk(copy, c));
            if (refused[k] != 0) return;
        }
    });
    for (size_t k = 0; k < parts; ++k) {
        if (refused[k] != 0) fail_output_write(output, refused[k]);
    }
    advance_output(output, offset_of_chunk(copy, copy.chunks));
}

// A chunk's slot in the ring of buffers: which chunk may be formatted into
// it next, and which chunk it holds ready for writing (-1: none yet).
struct Slot {
    std::atomic<long long> free_for;
    std::atomic<long long> ready;
    size_t used = 0;
};

// A chunk takes tens of microseconds to format or to write: a thread that
// waits for one looks again for about that long before it sleeps, so that
// the other thread seldom has to wake it through the kernel.
constexpr int kLooksBeforeSleep = 2000;

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until `value` is no longer `seen`.
void wait_while(const std::atomic<long long>& value, long long seen) {
    for (int look = 0; look < kLooksBeforeSleep; ++look) {
        if (value.load() != seen) return;
        pause_briefly();
    }
    value.wait(seen);
}

void wait_for(const std::atomic<long long>& value, long long wanted) {
    for (long long seen = value.load(); seen != wanted; seen = value.load())
        wait_while(value, seen);
}

void announce(std::atomic<long long>& value, long long now) {
    value.store(now);
    value.notify_all();
}

// `formatters` threads format chunks into a ring of buffers while this
// thread writes them in order; while the next one is not ready it formats a
// chunk itself, one whose buffer is free already (so it waits for no one
// but the formatting threads).
void write_in_pipeline(OutputBuffer& output, const ChunkedCopy& copy, size_t formatters) {
    // Two buffers per formatting thread and two for this one.
    const size_t slots = 2 * formatters + 2;
    keep_part_buffers(output, slots);
    std::unique_ptr<Slot[]> ring(new Slot[slots]);
    for (size_t s = 0; s < slots; ++s) {
        ring[s].free_for = static_cast<long long>(s);
        ring[s].ready = -1;
    }
    auto format_one = [&](size_t c) {
        ring[c % slots].used = format_chunk(copy, c, output.part_buffers[c % slots].get());
    };
    std::atomic<size_t> next_chunk{0};
    auto format_chunks = [&] {
        for (size_t c; (c = next_chunk.fetch_add(1)) < copy.chunks;) {
            wait_for(ring[c % slots].free_for, static_cast<long long>(c));
            format_one(c);
            announce(ring[c % slots].ready, static_cast<long long>(c));
        }
    };
    // After a refused write the rest is still taken from the formatting
    // threads, so that they can end, but no longer written.
    std::exception_ptr failure;
    auto write_in_order = [&] {
        for (size_t c = 0; c < copy.chunks; ++c) {
            Slot& slot = ring[c % slots];
            for (long long seen; (seen = slot.ready.load()) != static_cast<long long>(c);) {
                size_t d = next_chunk.load();
                if (d < copy.chunks &&
                    ring[d % slots].free_for.load() == static_cast<long long>(d) &&
                    next_chunk.compare_exchange_strong(d, d + 1)) {
                    format_one(d);
                    ring[d % slots].ready.store(static_cast<long long>(d));
                } else {
                    wait_while(slot.ready, seen);
                }
            }
            if (!failure) {
                try {
                    write_output_bytes(output, output.part_buffers[c % slots].get(), slot.used);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            announce(slot.free_for, static_cast<long long>(c + slots));
        }
    };
    // A formatting thread that cannot start finds every chunk taken once
    // this thread has written them all.
    run_parts(formatters + 1, [&](size_t k) {
        if (k == 0) {
            write_in_order();
        } else {
            format_chunks();
        }
    });
    if (failure) std::rethrow_exception(failure);
}
// Formats and writes entries [first, last) on several threads; false, with
// nothing written, where one thread writes them line by line instead: few
// entries, one core.
bool write_in_parts(OutputBuffer& output, const CopyLines& lines, size_t first,
                    LineNumbers& numbers) {
    const size_t count = lines.last - first;
    const size_t cores = usable_cores();
    if (count == 0 || output.parts == 1 ||
        (output.parts == 0 && (count < kParallelAtoms || cores < 2))) {
        return false;
    }
    const size_t parts =
        output.parts > 0 ? std::min<size_t>(static_cast<size_t>(output.parts), kMostParts) : cores;
    ChunkedCopy copy{lines, first, numbers.nser, numbers.nseg, numbers.copy, 0, 0, {}, {}};
    cut_into_chunks(copy, numbers.written);
    flush_output(output);
    const bool at_offsets =
        output.fd >= 0 && output.regular && !output.gzip && output.refused_errno == 0;
    if (at_offsets && count >= kLargeCopy && lines.style.fixed_length) {
        write_in_ranges(output, copy, parts);
    } else {
        write_in_pipeline(output, copy, parts - 1);
    }
    numbers.nser =
        saturated(numbers.nser + copy.atoms_before[copy.chunks] + copy.ters_before[copy.chunks]);
    numbers.nseg = saturated(numbers.nseg + copy.ters_before[copy.chunks]);
    if (numbers.written) numbers.written->atoms += copy.atoms_before[copy.chunks];
    return true;
}

}  // namespace

void write_entry_lines(OutputBuffer& output, const AtomTable& table, size_t first, size_t last,
                       const EntrySelection& selection, const Motion& motion,
                       const LineStyle& style, LineNumbers& numbers) {
    const CopyLines lines{table, selection, motion, style, last};
    // Chunks are cut by entries, so only a copy of every entry (but those it
    // leaves out, which are counted) is cut; the segment list is made line
    // by line.
    if (selection.keys.empty() && !numbers.segments &&
        write_in_parts(output, lines, first, numbers)) {
        return;
    }
    size_t reserved = 0;
    put_lines(
        lines, first, last, numbers,
        [&](size_t most) {
            reserved = most;
            return reserve_output(output, most);
        },
        [&](size_t bytes) { output.used -= reserved - bytes; });
}
