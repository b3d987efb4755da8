// Atom records from an mmCIF file: the rows of its _atom_site loop fill the
// same atom table that a PDB file fills.
#pragma once

#include <string_view>

#include "coords/atom_table.hpp"
#include "coords/load_options.hpp"
#include "io/input_bytes.hpp"

// Reads the text of `input`, not yet read, in one pass; `input` is used
// up (a compressed one is inflated on a thread of its own, ahead of the
// reading). Each row of the first data block's _atom_site loop, in file
// order, gives one entry the way the row's PDB-format rendering would: the
// same record name, atom name placed in columns 13-16 as that format places
// it, the blank/"A" rule on label_alt_id, numbers at the precision of the
// PDB columns. A row that the PDB format cannot hold, a value that is not a
// number, text that is not valid mmCIF, and a file without atom rows end
// the run with a report that names the file, the line and the value. With
// `extras`, the insertion code, element, charge and model number are kept
// too, and the cell and space group given as a CRYST1 record. With
// `header`, the categories that describe copies are kept as a small mmCIF
// text, and label_asym_id. With `every_position` (and `extras`), every
// alternate location is kept. The threads and buffer size are the
// reader's own.
LoadedStructure load_mmcif_atoms(InputBytes& input, const LoadOptions& options);
