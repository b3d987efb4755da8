// The records that draw bonds, CONECT, SSBOND and LINK, read into the
// model's bond records as the reader meets them.
#pragma once

#include <string_view>

#include "coords/bonds.hpp"

// Whether `line` is one of these records.
bool is_bond_record(std::string_view line);

// Adds what the record gives (the line up to column 80): a CONECT record's
// pairs of serial numbers; an SSBOND or LINK record whose residue numbers
// and symmetry codes (columns 60-65 and 67-72) read. Other records, and
// fields that do not read, give nothing.
void read_bond_record(std::string_view line, BondRecords& records);
