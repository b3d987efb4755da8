// Atom records from a BinaryCIF file: the values of its _atom_site columns
// fill the atom table through the mmCIF reader's row code, row by row, so
// that the table, the reports and every output are those of the same
// structure read as mmCIF.
#pragma once

#include <string_view>

#include "coords/atom_table.hpp"
#include "coords/load_options.hpp"
#include "io/input_bytes.hpp"

// The table and what the mmCIF reader keeps besides: the entities that
// make rows HETATM records (when given before the atoms), the cell and
// space group, and with `header` the categories that describe copies,
// rendered as the small mmCIF text that an mmCIF input gives. A container
// that cannot be read, an encoding it does not know, a column whose length
// is not its category's, and a value the output cannot hold end the run
// with a report that names the file (and a row where a line would be).
LoadedStructure load_binary_cif(InputBytes& input, const LoadOptions& options);
