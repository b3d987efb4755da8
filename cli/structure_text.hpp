// Texts about a structure's copies: what --list shows, and the operator
// file that --write-ops writes.
#pragma once

#include <string>
#include <vector>

#include "coords/atom_table.hpp"
#include "copies/copies.hpp"
#include "copies/header_records.hpp"

// What the file holds, one line each: assemblies, space group and cell, NCS.
std::string describe_structure(const HeaderRecords& records);

// The copies as an operator file of kind 2. Refused (a RunFailure) where a
// copy moves only some chains, which an operator file cannot say.
std::string operator_file_text(const std::vector<Copy>& copies, const AtomTable& table,
                               const std::string& name);
