#include "formats/writer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "base/fail.hpp"
#include "base/parts.hpp"
#include "base/write_all.hpp"
#include "coords/fields.hpp"

// Atom line, 76 columns (the element and charge columns are left out):
//  1- 6  6s    record name, as stored
//  7-11  5d    serial nser
// 13-16  4s    atom name
// 18-20  3s    residue name
// 22     1s    chain identifier
// 23-26  4d    residue number
// 31-54  8.3f  x, y, z
// 55-60  6.2f  occupancy
// 61-66  6.2f  temperature factor
// 73     1s    chain identifier again, first character of the segment id
// 74-76  3s    segment number, left-adjusted; *** from 1000 on
// Columns 12, 17, 21, 27-30 and 67-72 are blank.
//
// TER line, 26 columns:
//  1- 6  "TER   "
//  7-11  5d    serial nser
// 18-20  3s    residue name of the entry that closes the segment
// 22     1s    its chain identifier
// 23-26  4d    its residue number

namespace {

constexpr size_t kAtomLine = 76;
constexpr size_t kTerLine = 26;

// The segment label of columns 74-76: the segment number left-adjusted in
// three columns (1 gives "1  ", 1000 and above "***").
void form_segment_label(int nseg, char* segl) {
    format_int_field(nseg, 3, segl);
    left_adjust(segl, 3);
}

}  // namespace

// Every column is written by a field or as a blank, so the line needs no
// blanking first.
void format_atom_line(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                      int nser, const char* segl) {
    std::memcpy(line, table.recid[i].data(), 6);
    format_int_field(nser, 5, line + 6);
    line[11] = ' ';
    std::memcpy(line + 12, table.pdbn[i].data(), 4);
    line[16] = ' ';
    std::memcpy(line + 17, table.resn[i].data(), 3);
    line[20] = ' ';
    line[21] = table.cid[i];
    format_int_field(table.ires[i], 4, line + 22);
    std::memcpy(line + 26, "    ", 4);
    format_real_field(x, 8, 3, line + 30);
    format_real_field(y, 8, 3, line + 38);
    format_real_field(z, 8, 3, line + 46);
    format_real_field(table.roc[i], 6, 2, line + 54);
    format_real_field(table.rtf[i], 6, 2, line + 60);
    std::memcpy(line + 66, "      ", 6);
    line[72] = table.cid[i];
    std::memcpy(line + 73, segl, 3);
}

void format_ter_line(char* line, const AtomTable& table, size_t i, int nser) {
    std::memcpy(line, "TER   ", 6);
    format_int_field(nser, 5, line + 6);
    std::memcpy(line + 11, "      ", 6);
    std::memcpy(line + 17, table.resn[i].data(), 3);
    line[20] = ' ';
    line[21] = table.cid[i];
    format_int_field(table.ires[i], 4, line + 22);
}

namespace {

void put_atom_line(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                   int nser, const char* segl) {
    format_atom_line(line, table, i, x, y, z, nser, segl);
    line[kAtomLine] = '\n';
}

void put_ter_line(char* line, const AtomTable& table, size_t i, int nser) {
    format_ter_line(line, table, i, nser);
    line[kTerLine] = '\n';
}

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

bool ends_segment(const AtomTable& table, size_t i, size_t end) {
    return i + 1 == end || table.cid[i + 1] != table.cid[i];
}

int saturated(long long value) {
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Entries [first, last) in chunks of as many entries as a buffer holds with
// a TER line after each; nser and nseg as before `first`.
struct ChunkedCopy {
    const AtomTable& table;
    const double* x;
    const double* y;
    const double* z;
    size_t first;
    size_t last;
    const LineStyle& style;
    long long nser;
    long long nseg;
    const PrepareEntries& prepare;
    size_t per_chunk = 0;
    size_t chunks = 0;
    std::vector<long long> ters_before;  // TER lines before each chunk, and in all
};

void cut_into_chunks(ChunkedCopy& copy) {
    copy.per_chunk = kPartBuffer / (copy.style.atom_line + copy.style.ter_line);
    copy.chunks = (copy.last - copy.first + copy.per_chunk - 1) / copy.per_chunk;
    copy.ters_before.assign(copy.chunks + 1, 0);
    for (size_t c = 0; c < copy.chunks; ++c) {
        long long ters = 0;
        const size_t end = std::min(copy.last, copy.first + (c + 1) * copy.per_chunk);
        for (size_t i = copy.first + c * copy.per_chunk; i < end; ++i) {
            ters += ends_segment(copy.table, i, copy.last);
        }
        copy.ters_before[c + 1] = copy.ters_before[c] + ters;
    }
}

long long entries_before(const ChunkedCopy& copy, size_t c) {
    return static_cast<long long>(std::min(c * copy.per_chunk, copy.last - copy.first));
}

// Bytes of the chunks before chunk c.
long long offset_of_chunk(const ChunkedCopy& copy, size_t c) {
    return entries_before(copy, c) * static_cast<long long>(copy.style.atom_line) +
           copy.ters_before[c] * static_cast<long long>(copy.style.ter_line);
}

// Formats chunk c into `buffer` and returns the bytes used.
size_t format_chunk(const ChunkedCopy& copy, size_t c, char* buffer) {
    const size_t begin = copy.first + c * copy.per_chunk;
    const size_t end = std::min(copy.last, begin + copy.per_chunk);
    long long nser = copy.nser + entries_before(copy, c) + copy.ters_before[c];
    long long nseg = copy.nseg + copy.ters_before[c];
    const LineStyle& style = copy.style;
    if (copy.prepare) copy.prepare(begin, end);
    size_t used = 0;
    char segl[3];
    style.segment_label(saturated(nseg), segl);
    for (size_t i = begin; i < end; ++i) {
        style.put_atom(buffer + used, copy.table, i, copy.x[i], copy.y[i], copy.z[i],
                       saturated(++nser), segl);
        used += style.atom_line;
        if (ends_segment(copy.table, i, copy.last)) {
            style.put_ter(buffer + used, copy.table, i, saturated(++nser));
            used += style.ter_line;
            style.segment_label(saturated(++nseg), segl);
        }
    }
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
    run_parts(parts, [&](size_t k) {
        char* buffer = output.part_buffers[k].get();
        for (size_t c = copy.chunks * k / parts; c < copy.chunks * (k + 1) / parts; ++c) {
            size_t used = format_chunk(copy, c, buffer);
            refused[k] = pwrite_all(output.fd, buffer, used, start + offset_of_chunk(copy, c));
            if (refused[k] != 0) return;
        }
    });
    for (size_t k = 0; k < parts; ++k) {
        if (refused[k] != 0) fail_run(output.name, cannot_write(refused[k]));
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

const LineStyle kDialogueLines = {kAtomLine + 1, kTerLine + 1, put_atom_line, put_ter_line,
                                  form_segment_label};

}  // namespace

bool write_entries_in_parts(OutputBuffer& output, const AtomTable& table, size_t first, size_t last,
                            const double* x, const double* y, const double* z,
                            const LineStyle& style, int& nser, int& nseg,
                            const PrepareEntries& prepare) {
    const size_t count = last - first;
    const size_t cores = usable_cores();
    if (count == 0 || output.parts == 1 ||
        (output.parts == 0 && (count < kParallelAtoms || cores < 2))) {
        return false;
    }
    const size_t parts =
        output.parts > 0 ? std::min<size_t>(static_cast<size_t>(output.parts), kMostParts) : cores;
    ChunkedCopy copy{table, x, y, z, first, last, style, nser, nseg, prepare, 0, 0, {}};
    cut_into_chunks(copy);
    flush_output(output);
    const bool at_offsets =
        output.fd >= 0 && output.regular && !output.gzip && output.refused_errno == 0;
    if (at_offsets && count >= kLargeCopy) {
        write_in_ranges(output, copy, parts);
    } else {
        write_in_pipeline(output, copy, parts - 1);
    }
    nser = saturated(nser + static_cast<long long>(count) + copy.ters_before[copy.chunks]);
    nseg = saturated(nseg + copy.ters_before[copy.chunks]);
    return true;
}

void write_copy(OutputBuffer& output, const AtomTable& table, CoordinateSet coordinates, int& nseg,
                const PrepareEntries& prepare) {
    const bool moved = coordinates == CoordinateSet::transformed;
    const double* x = moved ? table.xr.get() : table.xat.get();
    const double* y = moved ? table.yr.get() : table.yat.get();
    const double* z = moved ? table.zr.get() : table.zat.get();
    const size_t natom = static_cast<size_t>(table.natom);
    int serials = 0;
    if (write_entries_in_parts(output, table, 0, natom, x, y, z, kDialogueLines, serials, nseg,
                               prepare)) {
        return;
    }
    if (prepare) prepare(0, natom);

    int nser = 0;
    // The label changes only with nseg, that is after a TER line.
    char segl[3];
    form_segment_label(nseg, segl);
    for (size_t i = 0; i < natom; ++i) {
        count_up(nser);
        put_atom_line(reserve_output(output, kAtomLine + 1), table, i, x[i], y[i], z[i], nser,
                      segl);
        bool last = i + 1 == natom;
        if (last || table.cid[i + 1] != table.cid[i]) {
            count_up(nseg);
            count_up(nser);
            put_ter_line(reserve_output(output, kTerLine + 1), table, i, nser);
            form_segment_label(nseg, segl);
        }
    }
    // With no entry there is nothing for the closing TER line to name; the
    // segment counter still moves on as if it had been written.
    if (natom == 0) count_up(nseg);
    flush_output(output);
}
