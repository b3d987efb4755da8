// The record writer: one copy of the atom table as ATOM/HETATM lines, with a
// TER line at every change of chain and after the last atom.
#pragma once

#include <climits>
#include <cstddef>
#include <functional>

#include "coords/atom_table.hpp"
#include "io/output_buffer.hpp"

// Counters saturate instead of wrapping: from 99999 and 1000 on their
// columns hold asterisks anyway.
inline void count_up(int& counter) {
    if (counter < INT_MAX) ++counter;
}

// Which coordinates fill columns 31-54.
enum class CoordinateSet { as_read, transformed };

// The atom line of entry i (76 columns) and the TER line after it (26),
// without their line feeds: what the viewer output builds its lines on.
void format_atom_line(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                      int nser, const char* segl);
void format_ter_line(char* line, const AtomTable& table, size_t i, int nser);

// How lines of a copy are laid out, for writing parts of a copy at once:
// fixed lengths, line feeds included.
struct LineStyle {
    size_t atom_line;
    size_t ter_line;
    void (*put_atom)(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                     int nser, const char* segl);
    void (*put_ter)(char* line, const AtomTable& table, size_t i, int nser);
    void (*segment_label)(int nseg, char* segl);
};

// Entries [first, last), a TER line at every change of chain and after the
// last, formatted on every core and written in order (or at their offsets
// of a regular file); `nser` (the serial before `first`) and `nseg` move
// on. False, with nothing written, where one thread writes them line by
// line instead: few entries, one core.
// `prepare`, when given, computes the coordinates of entries [begin, end)
// just before they are formatted, on the thread that formats them.
using PrepareEntries = std::function<void(size_t begin, size_t end)>;

bool write_entries_in_parts(OutputBuffer& output, const AtomTable& table, size_t first, size_t last,
                            const double* x, const double* y, const double* z,
                            const LineStyle& style, int& nser, int& nseg,
                            const PrepareEntries& prepare = {});

// Writes entries 1 to natom with serial numbers counted afresh from 1, and
// raises nseg by one for every TER line. nseg runs on over the whole output
// file, so every copy forms segments of its own. The copy is complete in the
// file when this returns. An empty table writes no line, and nseg then
// stands as after one TER line. A moved copy's coordinates may be computed
// by `prepare`, part by part, as the copy is written.
void write_copy(OutputBuffer& output, const AtomTable& table, CoordinateSet coordinates, int& nseg,
                const PrepareEntries& prepare = {});
