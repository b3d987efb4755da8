// What the PDB format cannot hold in a form that PyMOL reads right: the
// command line's PDB output refuses it before anything is written, and
// names the remedy (mmCIF output).
#pragma once

#include <string>
#include <vector>

#include "coords/atom_table.hpp"
#include "copies/copies.hpp"

// Ends the run with a report naming `name` and the first value of the
// output (the table as read, or each copy moved) that does not fit: a
// residue number past columns 23-26 in decimal (PyMOL reads hybrid-36 as
// another number), a coordinate past the 8.3 columns.
void refuse_what_pdb_cannot_hold(const AtomTable& table, const std::vector<Copy>* copies,
                                 const std::string& name);
