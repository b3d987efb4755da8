// Loading the atom records of a coordinate file into the atom table. A
// plain PDB file is read in two passes, the first counting the records to
// keep, so that the table gets its final size before the second fills it;
// a large one in stretches of lines on every core (io/stretches), as the
// rows of a large mmCIF file's _atom_site loop are. A compressed input is
// read once, inflated on a thread of its own (io/inflate_ahead).
#pragma once

#include <string_view>

#include "coords/atom_table.hpp"
#include "coords/load_options.hpp"

// Reads the open input file `fd` (at its first line) twice and returns the
// filled table. Every failure (a line that cannot be read, a field of an
// atom record that is not a number, an input that cannot be read again from
// its first line or that changed between the passes) ends the run with a
// report naming `name`. The read buffer's size only matters for speed;
// a line longer than the buffer is read by its first columns.
AtomTable load_atoms(int fd, std::string_view name, size_t buffer_size = size_t{1} << 20);

// load_atoms for the command line: the table, and what it reports and the
// viewer output writes besides.
LoadedStructure load_structure(int fd, std::string_view name, const LoadOptions& options);
