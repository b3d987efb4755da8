// One position per atom for the viewer output: an atom's blank or A
// position where it has one, else the first of its positions in the file
// (atoms that exist only as B or C, files that name positions 1 and 2).
#pragma once

#include <string_view>

#include "coords/atom_table.hpp"

// The same atom: the same model, chain, residue number, insertion code and
// atom name; not the residue name, in which alternate positions may differ
// (a residue that is SER in one and PRO in the other would else have its
// main chain written twice). Drops from a table loaded with every
// alternate position (AtomTable::altloc) the entries that are not their
// atom's chosen position, keeping the order, and returns how many atoms
// were kept from a position other than blank and A. `input` names the
// file where storage is refused.
long long choose_positions(AtomTable& table, std::string_view input);
