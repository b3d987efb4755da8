// The PDB records that describe copies (REMARK 350 assemblies, MTRIX NCS
// operators, REMARK 290 SMTRY operators) read into the model's copy
// records. Their rows run across records (a matrix over three, an assembly
// over many), so the reader gathers them in file order first.
#pragma once

#include <string_view>

#include "coords/copy_records.hpp"

// Whether `line` is one of these records.
bool is_copy_record(std::string_view line);

// The records of `lines` (each ended by a line feed, at most 80 columns),
// in file order.
CopyRecords read_copy_records(std::string_view lines);
