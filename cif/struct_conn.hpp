// The _struct_conn category read: its items, and its rows as the model's
// links.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "cif/secondary_categories.hpp"
#include "coords/bonds.hpp"

// The items a link is read from, after the category's dot, in lower case:
// the row's kind and order, then for each partner (the second from
// kPartnerItems on) its chain, residue, insertion code, atom, alternate
// location and symmetry code.
inline constexpr std::array<std::string_view, 18> kStructConnItems = {"conn_type_id",
                                                                      "pdbx_value_order",
                                                                      "ptnr1_label_asym_id",
                                                                      "ptnr1_auth_asym_id",
                                                                      "ptnr1_label_seq_id",
                                                                      "ptnr1_auth_seq_id",
                                                                      "pdbx_ptnr1_pdb_ins_code",
                                                                      "ptnr1_label_atom_id",
                                                                      "pdbx_ptnr1_label_alt_id",
                                                                      "ptnr1_symmetry",
                                                                      "ptnr2_label_asym_id",
                                                                      "ptnr2_auth_asym_id",
                                                                      "ptnr2_label_seq_id",
                                                                      "ptnr2_auth_seq_id",
                                                                      "pdbx_ptnr2_pdb_ins_code",
                                                                      "ptnr2_label_atom_id",
                                                                      "pdbx_ptnr2_label_alt_id",
                                                                      "ptnr2_symmetry"};
inline constexpr size_t kPartnerItems = 8;

// Whether `tag` (or a category's name with its dot) is of _struct_conn.
bool is_struct_conn_tag(std::string_view tag);

// The category's rows (its items in lower case) as links, in order; none
// where it has no id item, which every row is named by.
std::vector<LinkRecord> links_of_struct_conn(const CifRows& rows);
