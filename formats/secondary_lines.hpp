// The secondary structure of the output: HELIX and SHEET records before a
// PDB output's cell and atoms, _struct_conf, _struct_sheet_range and
// _struct_sheet_order loops after an mmCIF output's atoms, so that PyMOL
// draws the deposited cartoon (it assigns none of its own to a structure
// of several models, and its own to a single one).
#pragma once

#include <vector>

#include "coords/atom_table.hpp"
#include "coords/secondary_structure.hpp"
#include "formats/segments.hpp"
#include "io/output_buffer.hpp"

// Per copy (`selections`, null for a copy of every entry), per helix and
// then strand of `secondary`: whether the copy writes the element's first
// and last residues in the first model of [0, end). PyMOL runs an element
// whose last residue it cannot find on to the end of the structure.
std::vector<std::vector<char>> secondary_of_copies(
    const AtomTable& table, size_t end, const SecondaryStructure& secondary,
    const std::vector<const EntrySelection*>& selections);

// HELIX and SHEET records of the elements some copy writes, once: the PDB
// output's copies share their chains, and PyMOL finds an element's residues
// in each by chain and residue number.
void write_helix_sheet_records(OutputBuffer& output, const SecondaryStructure& secondary,
                               const std::vector<std::vector<char>>& written);

// The loops of each copy's elements, named by its chains (copy k's "A-k"),
// their ids made distinct alike.
void write_secondary_categories(OutputBuffer& output, const SecondaryStructure& secondary,
                                const std::vector<std::vector<char>>& written);
