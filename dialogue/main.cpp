#include <new>

#include "base/fail.hpp"
#include "dialogue/run_sequence.hpp"

// Command-line arguments are ignored: the run takes everything from its
// dialogue. A failure ends the run here, with its report and status; the
// table reports its own refused storage, and this also catches the run's
// few fixed buffers, so that no memory limit ends it in an abort.
int main() {
    try {
        return run_talven();
    } catch (const RunFailure& failure) {
        report_failure("talven", failure);
        return failure.status;
    } catch (const std::bad_alloc&) {
        report_failure("talven", memory_refused("Cannot allocate memory"));
        return kExitMemoryRefused;
    }
}
