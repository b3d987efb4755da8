// The record writer: one copy of the atom table as ATOM/HETATM lines, with a
// TER line at every change of chain and after the last atom.
#pragma once

#include <cstddef>

#include "coords/atom_table.hpp"
#include "coords/operator.hpp"
#include "io/output_buffer.hpp"
#include "lines/entry_lines.hpp"

// The atom line of entry i (76 columns) and the TER line after it (26),
// without their line feeds: what the viewer output builds its lines on.
void format_atom_line(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                      double occupancy, int nser, const char* segl);
void format_ter_line(char* line, const AtomTable& table, size_t i, int nser);

// Writes entries 1 to natom, moved by `motion`, with serial numbers counted
// afresh from 1, and raises nseg by one for every TER line. nseg runs on
// over the whole output file, so every copy forms segments of its own. The
// copy is complete in the file when this returns. An empty table writes no
// line, and nseg then stands as after one TER line. `written`, where
// given, counts what it writes.
void write_copy(OutputBuffer& output, const AtomTable& table, int& nseg, const Motion& motion = {},
                WrittenLines* written = nullptr);

// write_copy for each of `count` motions in turn, the copies formatted and
// written together where the output allows.
void write_copies(OutputBuffer& output, const AtomTable& table, int& nseg, const Motion* motions,
                  size_t count);
