// The ATOM and HETATM records of a PDB file, by their columns: two passes
// over a plain file (a large one in stretches of lines, each read here, on
// the cores io/stretches gives them), one over a compressed one.
#pragma once

#include <string_view>

#include "coords/atom_table.hpp"
#include "coords/load_options.hpp"
#include "io/line_reader.hpp"

// The structure that `reader` holds, from its first line. Every failure ends the
// run with a report naming the file, as load_structure says.
LoadedStructure load_pdb_records(LineReader& reader, const LoadOptions& options);

// Columns 1-6 are "ATOM  " or "HETATM", byte for byte.
bool is_atom_record(std::string_view line);

// Column 17 is a blank or "A".
bool is_kept_record(std::string_view line);
