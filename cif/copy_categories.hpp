// The categories that describe copies of an mmCIF or BinaryCIF file's
// structure (assemblies, their generators and operators, NCS operators),
// their rows read once into the model's copy records.
#pragma once

#include <array>
#include <string_view>

#include "cif/secondary_categories.hpp"
#include "coords/copy_records.hpp"

// The categories read, in this order.
constexpr std::array<std::string_view, 4> kCopyCategories = {
    "_pdbx_struct_assembly.", "_pdbx_struct_assembly_gen.", "_pdbx_struct_oper_list.",
    "_struct_ncs_oper."};

// Which of kCopyCategories `tag` (or a category's name with its dot)
// belongs to, or -1.
int copy_category_of(std::string_view tag);

// The copy records of the categories' rows. A category without an item
// that its rows are named by gives none. An oligomeric count that is not
// a whole number ends the run with a report naming `name`.
CopyRecords copy_records_of(const std::array<CifRows, 4>& categories, std::string_view name);
