// The cell and space group of an mmCIF data block, from the values of its
// _cell and _symmetry items as the file gives them (either form of it).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "coords/atom_table.hpp"

// The items read, in the order of MmcifCell's values: the cell, then the
// crystal frame in the order of GivenScale's values.
constexpr std::array<std::string_view, 21> kCellTags = {"_cell.length_a",
                                                        "_cell.length_b",
                                                        "_cell.length_c",
                                                        "_cell.angle_alpha",
                                                        "_cell.angle_beta",
                                                        "_cell.angle_gamma",
                                                        "_cell.z_pdb",
                                                        "_symmetry.space_group_name_h-m",
                                                        "_space_group.name_h-m_alt",
                                                        "_atom_sites.fract_transf_matrix[1][1]",
                                                        "_atom_sites.fract_transf_matrix[1][2]",
                                                        "_atom_sites.fract_transf_matrix[1][3]",
                                                        "_atom_sites.fract_transf_vector[1]",
                                                        "_atom_sites.fract_transf_matrix[2][1]",
                                                        "_atom_sites.fract_transf_matrix[2][2]",
                                                        "_atom_sites.fract_transf_matrix[2][3]",
                                                        "_atom_sites.fract_transf_vector[2]",
                                                        "_atom_sites.fract_transf_matrix[3][1]",
                                                        "_atom_sites.fract_transf_matrix[3][2]",
                                                        "_atom_sites.fract_transf_matrix[3][3]",
                                                        "_atom_sites.fract_transf_vector[3]"};
constexpr size_t kFirstScaleTag = 9;

// Each item's value as text, empty where the file gives none (or a null).
using MmcifCell = std::array<std::string, kCellTags.size()>;

// The cell and space group as given, where every length is a number;
// angles not given are right angles.
std::optional<GivenCell> given_cell(const MmcifCell& cell);

// The crystal frame's values as given.
GivenScale given_scale(const MmcifCell& cell);
