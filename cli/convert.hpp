// One input converted to one output by talven-cli.
#pragma once

#include <string>
#include <vector>

#include "cli/options.hpp"
#include "cli/summary.hpp"

// What a conversion tells the user: warnings, then the summary line, each
// a whole line without its line feed. Nothing when quiet.
using Messages = std::vector<std::string>;

// Converts `input` to `output` as the options say, and gives the name
// written: `output` itself, or with --format auto `output` and ".pdb" or
// ".cif" (empty for --list). A failure throws a RunFailure and leaves no
// output behind. `counts`, where given, gets the summary's numbers.
std::string convert_file(const CliOptions& options, const std::string& input,
                         const std::string& output, Messages& messages,
                         SummaryCounts* counts = nullptr);
