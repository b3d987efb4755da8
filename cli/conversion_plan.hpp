// What one conversion writes, settled from the loaded structure and the
// options before anything is written: every refusal comes here, so that a
// refused run leaves no output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bonds/bond_lines.hpp"
#include "cli/convert.hpp"
#include "cli/options.hpp"
#include "cli/segment_map.hpp"
#include "coords/operator.hpp"
#include "copies/copies.hpp"
#include "copies/header_records.hpp"
#include "load/loader.hpp"

struct ConversionPlan {
    // The copies written, each with its selection and motion; none where
    // the structure is written as read.
    std::optional<std::vector<Copy>> copies;
    std::string operator_text;  // the file --write-ops writes
    // The output's form and name: OUTPUT, or with --format auto OUTPUT and
    // the ending of the form chosen.
    bool mmcif = false;
    std::string output;
    // The bonds written after the atoms: CONECT records or _struct_conn.
    BondPlan bonds;
    // The cell (CRYST1, or mmCIF's _cell and _symmetry) is written.
    bool with_cell = false;
    // Why a cell the input gives is left out; noted once the output is open,
    // so that a run that cannot open it reports only that.
    std::string cell_left_out;
    SegmentNaming naming;
    std::string block;   // the mmCIF block's name
    std::string object;  // the object the --pml script loads
    bool one_core = false;
};

// A batch keeps the cores busy with files already: each file is read and
// written on one core.
bool converts_on_one_core(const CliOptions& options);

// The plan of the conversion of `loaded` (whose atoms the copies write
// once where they share them, hence not const). `records` and
// `file_operators` where the run reads them; `input` and `shown` name the
// input, `given_output` is OUTPUT as given. Warnings and notes go to
// `messages`; a refusal throws a RunFailure.
ConversionPlan plan_conversion(const CliOptions& options, LoadedStructure& loaded,
                               const HeaderRecords* records,
                               const std::vector<Operator>* file_operators,
                               const std::string& input, const std::string& shown,
                               const std::string& given_output, Messages& messages);
