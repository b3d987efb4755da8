// Which copies a run of talven-cli writes, from the source its options name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "copies/copies.hpp"
#include "copies/header_records.hpp"
#include "load/loader.hpp"

// Whether the options name a source that the structure's own records give.
bool uses_header(const CliOptions& options);

// The copies of the chosen source, or none for a plain run. Operators of an
// operator file are given.
std::optional<std::vector<Copy>> choose_copies(const CliOptions& options,
                                               const LoadedStructure& loaded,
                                               const HeaderRecords* records,
                                               const std::vector<Operator>* file_operators,
                                               const std::string& name);
