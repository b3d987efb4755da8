// The crystal frame written beside the cell: SCALE records in the PDB
// output (the mmCIF output writes _atom_sites.fract_transf_* items), from
// the values the input gives.
#pragma once

#include <string>

#include "coords/atom_table.hpp"

// Why the frame cannot be written beside the cell, as a note says it; empty
// where it can: every value a number and, for the PDB output, within the
// SCALE record's columns.
std::string scale_fault(const GivenScale& scale, bool pdb);

// SCALE1 to SCALE3, each ended by a line feed.
std::string scale_records(const GivenScale& scale);
