#include "lines/entry_lines.hpp"

#include <sys/uio.h>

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
// A copy into a regular file is cut into one range of chunks per core,
// each formatted and written at its offsets by its own thread, the writes
// taking turns. Into a pipe or compressed output it goes through a
// pipeline instead: other threads format, the calling thread writes in
// order.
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

// Formats chunk c of the copy `later` copies after `copy`, moved by
// `motion`, into `buffer` and returns the bytes used. Each copy's serials
// count from the same start; its segments run on from the copy before's.
size_t format_chunk(const ChunkedCopy& copy, size_t c, char* buffer, size_t later = 0,
                    const Motion* motion = nullptr) {
    const CopyLines& given = copy.lines;
    const CopyLines lines{given.table, given.selection, motion ? *motion : given.motion,
                          given.style, given.last};
    const size_t begin = copy.first + c * copy.per_chunk;
    const size_t end = std::min(lines.last, begin + copy.per_chunk);
    const long long segments_before =
        static_cast<long long>(later) * copy.ters_before[copy.chunks] + copy.ters_before[c];
    LineNumbers numbers;
    numbers.nser = saturated(copy.nser + copy.atoms_before[c] + copy.ters_before[c]);
    numbers.nseg = saturated(copy.nseg + segments_before);
    numbers.copy = saturated(copy.copy + static_cast<long long>(later));
    size_t used = 0;
    put_lines(
        lines, begin, end, numbers, [&](size_t) { return buffer + used; },
        [&](size_t bytes) { used += bytes; });
    return used;
}

void keep_part_buffers(OutputBuffer& output, size_t count) {
    while (output.part_buffers.size() < count) {
        output.part_buffers.emplace_back(new char[kPartBuffer]);
    }
}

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

// A part's formatted chunks waiting for their turn on the file: as many as
// keep it formatting while another part writes.
constexpr size_t kBuffersPerPart = 2;

// Which part writes: one at a time, so that the parts do not take turns on
// the file's lock inside the kernel, spinning while another writes.
struct WritingTurn {
    std::atomic<long long> busy{0};
};

bool try_to_take(WritingTurn& turn) {
    long long free = 0;
    return turn.busy.compare_exchange_strong(free, 1);
}

void take(WritingTurn& turn) {
    while (!try_to_take(turn)) wait_while(turn.busy, 1);
}

void give_back(WritingTurn& turn) {
    turn.busy.store(0);
    turn.busy.notify_one();
}

// The whole lines among the first `written` bytes of `blocks`.
size_t whole_lines_in(const iovec* blocks, size_t written) {
    size_t at = 0;
    size_t whole = 0;
    for (const iovec* block = blocks; at < written; ++block) {
        const char* bytes = static_cast<const char*>(block->iov_base);
        const size_t n = std::min(block->iov_len, written - at);
        for (size_t b = n; b > 0; --b) {
            if (bytes[b - 1] == '\n') {
                whole = at + b;
                break;
            }
        }
        at += n;
    }
    return whole;
}

// `copies` copies laid out as `copy` (the first of them), copy j moved by
// motions[j] (the first's own where none are given), back to back: one
// range of their chunks per part, each part formatting its chunks into
// buffers of its own and writing them at their offsets, where the file is
// free at once, else once its buffers are full or its range is done. The
// first part writes first, so that the file grows from its start, and
// tells how far its lines are whole, for an interrupt's cut.
void write_in_ranges(OutputBuffer& output, const ChunkedCopy& copy, size_t parts, size_t copies = 1,
                     const Motion* motions = nullptr) {
    keep_part_buffers(output, parts * kBuffersPerPart);
    const long long start = output.written;
    const long long copy_bytes = offset_of_chunk(copy, copy.chunks);
    const size_t chunks = copy.chunks * copies;
    auto offset_of = [&](size_t g) {
        return start + static_cast<long long>(g / copy.chunks) * copy_bytes +
               offset_of_chunk(copy, g % copy.chunks);
    };
    std::array<int, kMostParts> refused{};
    std::array<long long, kMostParts> kept{};  // whole lines written from the range's start
    WritingTurn turn;
    turn.busy = 1;  // held for the first part
    begin_writing_at_offsets(output);
    run_parts(parts, [&](size_t k) {
        std::array<iovec, kBuffersPerPart> pending;
        size_t held = 0;
        long long held_at = 0;
        bool holding = k == 0;
        const size_t end = chunks * (k + 1) / parts;
        for (size_t g = chunks * k / parts; g < end; ++g) {
            const size_t j = g / copy.chunks;
            char* buffer = output.part_buffers[k * kBuffersPerPart + held].get();
            if (held == 0) held_at = offset_of(g);
            pending[held++] = iovec{buffer, format_chunk(copy, g % copy.chunks, buffer, j,
                                                         motions ? &motions[j] : nullptr)};
            // With room for another chunk, formatting on beats waiting.
            const bool room_left = held < kBuffersPerPart && g + 1 < end;
            if (!holding) holding = room_left ? try_to_take(turn) : (take(turn), true);
            if (!holding) continue;
            std::array<iovec, kBuffersPerPart> blocks = pending;
            size_t written = 0;
            refused[k] =
                pwritev_all(output.fd, blocks.data(), static_cast<int>(held), held_at, written);
            if (refused[k] != 0) written = whole_lines_in(pending.data(), written);
            kept[k] += static_cast<long long>(written);
            if (k == 0) note_whole_lines_at_offsets(output, start + kept[0]);
            holding = false;
            give_back(turn);
            held = 0;
            if (refused[k] != 0) return;
        }
        if (holding) give_back(turn);
    });
    long long whole = start;
    for (size_t k = 0; k < parts; ++k) {
        whole += kept[k];
        if (refused[k] != 0) fail_output_write(output, refused[k], whole);
    }
    advance_output(output, copy_bytes * static_cast<long long>(copies));
}

// A chunk's slot in the ring of buffers: which chunk may be formatted into
// it next, and which chunk it holds ready for writing (-1: none yet).
struct Slot {
    std::atomic<long long> free_for;
    std::atomic<long long> ready;
    size_t used = 0;
};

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
    if (at_offsets && lines.style.fixed_length) {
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

bool write_copies_at_offsets(OutputBuffer& output, const AtomTable& table, size_t first,
                             size_t last, const Motion* motions, size_t copies,
                             const LineStyle& style, LineNumbers& numbers) {
    const size_t count = last - first;
    const size_t cores = usable_cores();
    const bool at_offsets =
        output.fd >= 0 && output.regular && !output.gzip && output.refused_errno == 0;
    if (count == 0 || copies == 0 || !at_offsets || !style.fixed_length || numbers.segments ||
        numbers.written || output.parts == 1 ||
        (output.parts == 0 && (count * copies < kParallelAtoms || cores < 2))) {
        return false;
    }
    const size_t parts =
        output.parts > 0 ? std::min<size_t>(static_cast<size_t>(output.parts), kMostParts) : cores;
    const EntrySelection every_entry;
    const CopyLines lines{table, every_entry, motions[0], style, last};
    ChunkedCopy copy{lines, first, numbers.nser, numbers.nseg, numbers.copy, 0, 0, {}, {}};
    cut_into_chunks(copy, nullptr);
    flush_output(output);
    write_in_ranges(output, copy, parts, copies, motions);
    const long long segments = copy.ters_before[copy.chunks];
    numbers.nser = saturated(numbers.nser + copy.atoms_before[copy.chunks] + segments);
    numbers.nseg = saturated(numbers.nseg + segments * static_cast<long long>(copies));
    numbers.copy = saturated(numbers.copy + static_cast<long long>(copies) - 1);
    return true;
}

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
