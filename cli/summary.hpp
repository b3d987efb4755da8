// talven-cli's summary line: what was read, what was kept, and what the
// output holds, counted by the walk that the writers make.
#pragma once

#include <array>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "bonds/bond_lines.hpp"
#include "cli/options.hpp"
#include "cli/report_copies.hpp"
#include "coords/atom_table.hpp"
#include "copies/copies.hpp"
#include "lines/entry_lines.hpp"

// The summary's numbers, for a batch's report.
struct SummaryCounts {
    long long atom_records = 0;  // read
    long long kept = 0;
    long long atoms = 0;  // written, every model and copy
    long long models = 0;
    long long chains = 0;
    long long segments = 0;
    long long copies = 0;
    // What the output is, for --report: "pdb" or "cif", and its copies.
    std::string format;
    std::vector<ReportedCopy> copy_list;
};

// What the output holds, as its writers count it (through `lines`). Models
// repeat the identifiers of the first (each is numbered afresh), so chains
// and segments count distinct identifiers, atoms count per model.
struct WrittenCounts {
    WrittenLines lines;
    long long fewest_atoms = LLONG_MAX;  // of a model, all copies
    long long most_atoms = 0;
    long long all_atoms = 0;
    long long models = 0;
    std::set<std::string> chains;
    // Per segment label (the last one standing for every label past the
    // distinct ones), the chains that carry it.
    std::vector<std::set<std::array<char, 4>>> identifiers;
    long long labels = 0;  // the labels the output form keeps distinct
    // With --keep-segids: the input's identifiers as written (copy k's with
    // "-k"), in place of those segments' labels.
    bool keep_segids = false;
    std::set<std::string> kept_identifiers;
};

// Readies `counts` for the writers of the output form (the dialogue's, PDB
// for PyMOL or mmCIF); give them counts.lines.
void start_counting(WrittenCounts& counts, bool classic, bool mmcif);
// Closes a model: the atoms written since the model before.
void end_model(WrittenCounts& counts);

// The summary of one conversion, without "talven-cli: " and its line feed.
// `copies` is null for a run without operators; `shown` and `output_shown`
// name the files as the reports do; `written` and `bonds` are what the
// writers wrote (the bonds said where the input draws any).
std::string summary_line(const CliOptions& options, const LoadedStructure& loaded,
                         const std::vector<Copy>* copies, const std::string& shown,
                         const std::string& output_shown, const WrittenCounts& written,
                         SummaryCounts* counts = nullptr, const BondCounts& bonds = {});
