// mmCIF output: the data block's start, the cell and space group, and one
// `_atom_site` row per atom, written as the archive lays them out but with
// the segment identifier as label_asym_id (what PyMOL loads as segi).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "coords/atom_table.hpp"
#include "coords/operator.hpp"
#include "coords/segments.hpp"
#include "io/output_buffer.hpp"
#include "lines/entry_lines.hpp"

// The longest row put_atom_site_row writes, its line feed included: five
// numbers of 24 characters, three whole numbers, names that each need a
// text field (a copy's chain and segment with "-" and 10 digits), the
// separators.
constexpr size_t kLongestAtomSiteRow = 294;

// "data_NAME", then the cell and space group as `cell` gives them (a PDB
// input's as its CRYST1 record writes them, none where the record ends
// before its six numbers), and with them the crystal frame that `scale`
// gives (in the archive's decimals), then the header of the `_atom_site`
// loop.
std::string mmcif_start(std::string_view name, const GivenCell* cell = nullptr,
                        const GivenScale* scale = nullptr);

// The row of entry i at (x, y, z) with `occupancy`, `id`, segment `asym`
// and chain `chain` (at most 28 and 15 characters, or a long chain's and
// 12 more); its length, line feed included (at most kLongestAtomSiteRow,
// and 4 x (6 + the longest of table.long_texts + 12) more where the table
// holds long names).
size_t put_atom_site_row(char* row, const AtomTable& table, size_t i, double x, double y, double z,
                         double occupancy, long long id, std::string_view asym,
                         std::string_view chain, int model);

// The block's start, as mmcif_start gives it.
void write_mmcif_start(OutputBuffer& output, std::string_view name, const GivenCell* cell = nullptr,
                       const GivenScale* scale = nullptr);

// The entries of [begin, end) of a table that holds the extra fields that
// the copy writes, moved by `motion`: a row each, the segments as the PDB output
// has them (walk_segments), ids numbered on from `numbering`; the model
// number 1, or with `models` each entry's own.
void write_entries_for_mmcif(OutputBuffer& output, const AtomTable& table, size_t begin, size_t end,
                             LineNumbers& numbering, const EntrySelection& selection = {},
                             const Motion& motion = {}, bool models = false);

// The end of the loop and the block.
void write_mmcif_end(OutputBuffer& output);
