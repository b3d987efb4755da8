// One position per residue for the viewer output: its blank or A position
// where it has one, else the first of its positions in the file (waters
// that exist only as B or C, files that name positions 1 and 2); an atom
// missing there from another position of the same residue kind.
#pragma once

#include <string_view>

#include "coords/atom_table.hpp"

// The same residue: the same model, chain, residue number and insertion
// code; not the residue name, in which alternate positions may differ (a
// residue that is PRO in A and SER in B is a PRO, without SER's OG). Drops from a table loaded with
// every alternate position (AtomTable::altloc) the entries that are not their atom's chosen
// position, keeping the order, and returns how many atoms were kept from a position other than
// blank and A. `input` names the file where storage is refused.
long long choose_positions(AtomTable& table, std::string_view input);
