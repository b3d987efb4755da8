// The one run of talven, from the banner to the exit status.
#pragma once

// Returns the exit status of a run that ends normally: 0 after a complete
// run and after a refused operator-file kind. A failure throws a
// RunFailure, which the caller reports.
int run_talven();
