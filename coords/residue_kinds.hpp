// What a residue is by its name, as the archive and the common force fields
// (GROMACS, OpenMM, Amber, CHARMM) name it: a water, a single-atom ion, or
// a cap that ends a polymer chain. The one list of these names.
#pragma once

#include <string_view>

#include "coords/atom_table.hpp"

// What a residue name (without blanks around it) says, asked once: a water,
// an ion (its element symbol, upper case), a cap; nothing for any other.
struct ResidueKind {
    bool water = false;
    bool cap = false;
    std::string_view ion_element;  // empty: no ion
};
ResidueKind residue_kind(std::string_view name);

// `name` is a residue name without blanks around it (up to five characters).
bool is_water_name(std::string_view name);

// The element symbol (upper case) of an ion's residue name ("NA", "SOD",
// "Na+", "CLA"); empty for any other name.
std::string_view ion_element(std::string_view name);

// A group that ends a polymer chain or stands in it without being one of
// its residues: the acetyl and N-methyl caps, amide, formyl.
bool is_cap_name(std::string_view name);

// An ion's atom given without an element (CHARMM's CLA, SOD, POT, CAL,
// CES): PyMOL would take it from the atom's name (CLA a carbon, SOD
// sulfur), so it gets the element of its residue name, written with it.
void give_ions_their_element(AtomTable& table);
