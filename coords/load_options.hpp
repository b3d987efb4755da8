// How a reader loads a structure: what it keeps and on how many threads.
// Every reader takes the same options, so they sit beside the table they
// fill rather than with the loader that chooses the reader.
#pragma once

#include <cstddef>

struct LoadOptions {
    // Keep what the viewer output adds (AtomTable::extras), and refuse an
    // atom record cut inside its coordinates (shorter than 54 columns).
    bool extras = false;
    bool header = false;  // keep the records that describe copies
    // With extras: the serial numbers (AtomTable::serial), which only
    // CONECT records name; a reader that knows the file has none before it
    // fills the table may leave them out, and their storage untouched.
    bool serials = true;
    // With extras: every alternate position, not only blank and A, each
    // with its letter in AtomTable::altloc; load_structure then keeps one
    // position per atom (choose_positions).
    bool every_position = false;
    size_t buffer_size = size_t{1} << 20;
    // How many threads read a plain PDB file, each a stretch of whole lines
    // with a read buffer of its own (buffer_size, at most 1 MiB); 0 lets
    // the file's size and the machine's cores choose. The table and every
    // report are the same for any count.
    unsigned parts = 0;
    // Serial and residue numbers past 99,999 and 9,999 as VMD and NAMD
    // write them, in hexadecimal, told by the run of numbers before them
    // (read on one thread, which carries that run from line to line).
    bool hexadecimal_numbers = false;
};
