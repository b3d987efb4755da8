// The crystal records of the PDB format, read into the model and written
// from it: the CRYST1 record (the cell, its space group and Z) and the
// crystal frame's SCALE records, which the output writes beside the cell
// (the mmCIF output writes _atom_sites.fract_transf_* items).
#pragma once

#include <string>
#include <string_view>

#include "coords/atom_table.hpp"

// A CRYST1 record's cell (the line up to column 80).
GivenCell cell_of_cryst1(std::string_view record);

// A SCALEn record's values as written into `scale`, blanks trimmed; the
// first record of each row counts.
void note_scale_record(std::string_view line, GivenScale& scale);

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
