// The lines of a copy's entries in any line style: the segment walk, the
// copy's motion and the numbering, written line by line or, for a large
// copy, formatted in parts on several cores.
#pragma once

#include <climits>
#include <cstddef>
#include <vector>

#include "coords/atom_table.hpp"
#include "coords/operator.hpp"
#include "coords/segments.hpp"
#include "io/output_buffer.hpp"
#include "lines/segment_labels.hpp"

// Counters saturate instead of wrapping: from 99999 and 1000 on their
// columns hold asterisks anyway.
inline void count_up(int& counter) {
    if (counter < INT_MAX) ++counter;
}

// How lines of a copy are laid out. A line is at most its length, line feed
// included; put_atom and put_ter return the bytes they wrote (a style
// without TER lines writes none). put_atom writes `occupancy`: the entry's,
// or where copies place it at one spot the sum (EntrySelection::raised);
// `copy` is the copy's number, from 1, for styles that name copies apart.
struct LineStyle {
    size_t atom_line;
    size_t ter_line;
    size_t (*put_atom)(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                       double occupancy, int nser, const char* segl, int copy);
    size_t (*put_ter)(char* line, const AtomTable& table, size_t i, int nser);
    void (*segment_label)(int nseg, char* segl);
    // Every line exactly its length, so that parts of a copy can be
    // written at offsets computed in advance.
    bool fixed_length = true;
};

// A segment as written, for the segment map.
struct WrittenSegment {
    int nseg;
    size_t first;  // its first and last entries
    size_t last;
    long long atoms;
};

// What a writer wrote, for the summary: its atom lines, and each segment as
// it closes (its number, last entry and copy), told to `segment_written`.
struct WrittenLines {
    long long atoms = 0;
    void (*segment_written)(void* context, const AtomTable& table, int nseg, size_t last,
                            int copy) = nullptr;
    void* context = nullptr;
};

// Where the numbering stands.
struct LineNumbers {
    int nser = 0;                                     // serial of the last line written
    int nseg = 1;                                     // segment of the next atom line
    int copy = 1;                                     // the copy being written, from 1
    std::vector<WrittenSegment>* segments = nullptr;  // where given, every segment written
    // An entry's segment identifier as the input gives it (AtomTable::segid),
    // where it gives one, in place of the chain and segment number.
    bool keep_segids = false;
    WrittenLines* written = nullptr;  // where given, counts what is written
};

// The entries of [first, last) that the copy writes (walk_segments), moved
// by `motion`: an atom line each and a TER line after each that closes a segment,
// numbered on from `numbers`. Each thread that formats entries moves them
// into scratch of its own; the table is only read. A copy of many entries,
// all selected, with no segment list asked for, is formatted on every core
// and written in order (or at its offsets of a regular file); any other
// line by line.
void write_entry_lines(OutputBuffer& output, const AtomTable& table, size_t first, size_t last,
                       const EntrySelection& selection, const Motion& motion,
                       const LineStyle& style, LineNumbers& numbers);

// Copies of every entry of [first, last), copy j moved by motions[j], one
// after the other, each numbered as write_entry_lines numbers the copy
// after the one before it but with its serials counted from numbers.nser
// again: formatted on every core and written at the offsets of a regular
// file, all in one pass. False, with nothing written, where the copies are
// to be written one at a time (few entries, one core, a pipe, a segment
// list or counts asked for); `numbers` then stays as it was. After the
// copies it stands as after the last one, its `copy` that copy's number.
bool write_copies_at_offsets(OutputBuffer& output, const AtomTable& table, size_t first,
                             size_t last, const Motion* motions, size_t copies,
                             const LineStyle& style, LineNumbers& numbers);
