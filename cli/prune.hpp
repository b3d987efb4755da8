// --prune: the outputs of a mirror's batch whose input has left the mirror.
#pragma once

#include "cli/options.hpp"

// Lists on standard output (and with --prune=remove removes) every file
// below the batch's folder that a batch over --relative-to would have
// written and whose input is gone from there: a file with the batch's
// output ending that opens as talven-cli's output does. With --shard, only
// those of its part. A mirror that holds no output's input removes
// nothing. Exit status 2 if one cannot be removed, else 0.
int prune_outputs(const CliOptions& options);
