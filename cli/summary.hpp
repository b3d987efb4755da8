// talven-cli's summary line: what was read, what was kept, and what the
// output holds, counted by the walk that the writers make.
#pragma once

#include <string>
#include <vector>

#include "cli/options.hpp"
#include "coords/atom_table.hpp"
#include "copies/copies.hpp"
#include "formats/bond_lines.hpp"

// The summary's numbers, for a batch's report.
struct SummaryCounts {
    long long atom_records = 0;  // read
    long long kept = 0;
    long long atoms = 0;  // written, every model and copy
    long long models = 0;
    long long chains = 0;
    long long segments = 0;
    long long copies = 0;
};

// The summary of one conversion, without "talven-cli: " and its line feed.
// `copies` is null for a run without operators; `shown` and `output_shown`
// name the files as the reports do; `bonds` are the bonds the writer
// wrote, said where the input draws any.
std::string summary_line(const CliOptions& options, const LoadedStructure& loaded,
                         const std::vector<Copy>* copies, const std::string& shown,
                         const std::string& output_shown, bool mmcif,
                         SummaryCounts* counts = nullptr, const BondCounts& bonds = {});
