// The cell and space group of an mmCIF data block, from the values of its
// _cell and _symmetry items as the file gives them (either form of it).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "coords/atom_table.hpp"

// The items read, in the order of MmcifCell's values; the first six (the
// cell's numbers) are also the names the mmCIF writer writes.
constexpr std::array<std::string_view, 9> kCellTags = {"_cell.length_a",
                                                       "_cell.length_b",
                                                       "_cell.length_c",
                                                       "_cell.angle_alpha",
                                                       "_cell.angle_beta",
                                                       "_cell.angle_gamma",
                                                       "_cell.z_pdb",
                                                       "_symmetry.space_group_name_h-m",
                                                       "_space_group.name_h-m_alt"};

// Each item's value as text, empty where the file gives none (or a null).
using MmcifCell = std::array<std::string, kCellTags.size()>;

// The cell and space group as a CRYST1 record; empty without a cell.
std::string cryst1_record(const MmcifCell& cell);

// The cell and space group as given (no space group where none is, for
// which the CRYST1 record writes P 1); angles not given are right angles.
GivenCell given_cell(const MmcifCell& cell);
