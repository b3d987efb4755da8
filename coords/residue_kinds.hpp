// What a residue is by its name, as the archive and the common force fields
// (GROMACS, OpenMM, Amber, CHARMM) name it: a water, a single-atom ion, a
// cap that ends a polymer chain, or an amino acid by a force field's name
// (HIE, CYX). The one list of these names.
#pragma once

#include <string_view>

#include "coords/atom_table.hpp"

// What a residue name (without blanks around it) says, asked once: a water,
// an ion (its element symbol, upper case), a cap, a force field's amino
// acid; nothing for any other.
struct ResidueKind {
    bool water = false;
    bool cap = false;
    bool end_cap = false;  // a cap after the chain's last residue (NME, NH2)
    bool amino_acid = false;
    std::string_view ion_element;  // empty: no ion
};
ResidueKind residue_kind(std::string_view name);

// An ion's atom given without an element (CHARMM's CLA, SOD, POT, CAL,
// CES) gets the element of its residue name, written with it: PyMOL would
// take one from the atom's name, and takes it differently from a PDB
// record (" CLA" a carbon, "SOD " none it knows) and from an mmCIF row
// ("CAL" a carbon, "CLA" none it knows), and a calcium "CA" as a carbon
// in both.
void give_ions_their_element(AtomTable& table);
