#include "run/run_sequence.hpp"

// Command-line arguments are ignored: the run takes everything from its
// dialogue.
int main() { return run_talven(); }
