// Many inputs into one folder, on several workers.
#pragma once

#include "cli/options.hpp"

// Converts every input to folder/NAME.pdb. A failing file is reported by
// name and the others go on; the last line says how many were written and
// how many failed. Exit status 2 if any failed, else 0.
int run_batch(const CliOptions& options);
