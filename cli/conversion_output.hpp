// The outputs of one conversion written as its plan says: the structure,
// then the side files (--map, --write-ops, --pml), landing together.
#pragma once

#include <string>

#include "cli/conversion_plan.hpp"
#include "cli/convert.hpp"
#include "cli/options.hpp"
#include "cli/summary.hpp"
#include "load/loader.hpp"

// Writes every output of `plan` (whose checks have all passed) and adds
// the summary line to `messages`. `shown` names the input.
void write_conversion(const ConversionPlan& plan, const CliOptions& options,
                      LoadedStructure& loaded, const std::string& shown, Messages& messages,
                      SummaryCounts* counts);
