// The crystal records of the PDB format: the CRYST1 record (the cell, its
// space group and Z) read into the model's cell and written from it, and
// the crystal frame written beside the cell: SCALE records in the PDB
// output (the mmCIF output writes _atom_sites.fract_transf_* items), from
// the values the input gives.
#pragma once

#include <string>
#include <string_view>

#include "coords/atom_table.hpp"

// A CRYST1 record's cell (the line up to column 80).
GivenCell cell_of_cryst1(std::string_view record);

// The cell as a CRYST1 record, without its line feed: the record as the
// input wrote it, or made of the numbers of an mmCIF input's cell (P 1
// where it names no space group).
std::string cryst1_record(const GivenCell& cell);

// Why the frame cannot be written beside the cell, as a note says it; empty
// where it can: every value a number and, for the PDB output, within the
// SCALE record's columns.
std::string scale_fault(const GivenScale& scale, bool pdb);

// SCALE1 to SCALE3, each ended by a line feed.
std::string scale_records(const GivenScale& scale);
