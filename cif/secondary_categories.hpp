// The secondary structure's categories: an mmCIF or BinaryCIF file's
// _struct_conf, _struct_sheet_range and _struct_sheet_order rows read once
// into helices and strands as their readers give them, and written after an
// mmCIF output's atoms, every copy's under its chains.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "coords/secondary_structure.hpp"
#include "io/output_buffer.hpp"

// The categories read, in this order.
constexpr std::array<std::string_view, 3> kSecondaryCategories = {
    "_struct_conf.", "_struct_sheet_range.", "_struct_sheet_order."};

// The rows of one category as read: its items' names (after the dot, in
// lower case) and, row by row, each value's text and whether it is null
// ("." or "?").
struct CifRows {
    std::vector<std::string> items;
    std::vector<std::string> values;
    std::vector<char> null;
};

// Which of kSecondaryCategories `tag` (or a category's name with its dot)
// belongs to, or -1.
int secondary_category_of(std::string_view tag);

// The helices (of _struct_conf, whose conf_type_id starts with HELX) and
// strands of the rows of kSecondaryCategories, each row named by its
// author's items (auth_asym_id, auth_seq_id; the label_ ones where those
// are not given, as PyMOL reads them).
SecondaryStructure secondary_structure_of(const std::array<CifRows, 3>& categories);

// The loops of each copy's elements (secondary_of_copies), named by its
// chains (copy k's "A-k"), their ids made distinct alike.
void write_secondary_categories(OutputBuffer& output, const SecondaryStructure& secondary,
                                const std::vector<std::vector<char>>& written);
