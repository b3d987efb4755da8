// HELIX and SHEET records: the helices and strands of a PDB file read as
// the reader meets them, and written before a PDB output's cell and atoms
// so that PyMOL draws the deposited cartoon (it assigns none of its own to
// a structure of several models, and its own to a single one).
#pragma once

#include <string_view>
#include <vector>

#include "coords/secondary_structure.hpp"
#include "io/output_buffer.hpp"

// Whether a PDB line is a HELIX or SHEET record.
bool is_secondary_record(std::string_view line);

// Adds the helix or strand of a HELIX or SHEET record to `secondary`; a
// record whose residue numbers are not numbers names no residue PyMOL
// could find, and is passed over as PyMOL passes it over.
void read_secondary_record(std::string_view line, SecondaryStructure& secondary);

// HELIX and SHEET records of the elements some copy writes
// (secondary_of_copies), once: the PDB output's copies share their chains,
// and PyMOL finds an element's residues in each by chain and residue number.
void write_helix_sheet_records(OutputBuffer& output, const SecondaryStructure& secondary,
                               const std::vector<std::vector<char>>& written);
