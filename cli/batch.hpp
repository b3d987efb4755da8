// Many inputs into one folder, on several workers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/options.hpp"

// Converts every input to folder/NAME.pdb. A failing file is reported by
// name and the others go on; the last line says how many were written and
// how many failed. Exit status 2 if any failed, else 0.
int run_batch(const CliOptions& options);

// The hash by which --shard parts the outputs: a stable one (64-bit FNV-1a)
// of the output's name below the batch's folder.
uint64_t output_name_hash(std::string_view name);

// Refuses (through fail_run) a --relative-to that is no folder, for the
// batch and for --prune alike.
void require_relative_to_folder(const std::string& path);
