#include <new>

#include "run/fail.hpp"
#include "run/run_sequence.hpp"

// Command-line arguments are ignored: the run takes everything from its
// dialogue. The table reports its own refused storage; this catches the
// run's few fixed buffers, so that no memory limit ends it in an abort.
int main() {
    try {
        return run_talven();
    } catch (const std::bad_alloc&) {
        fail_alloc("Cannot allocate memory");
    }
}
