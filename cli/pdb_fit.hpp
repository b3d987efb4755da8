// What the PDB format cannot hold in a form that PyMOL reads right: the
// command line's PDB output refuses it before anything is written, and
// names the remedy (mmCIF output).
#pragma once

#include <string>
#include <vector>

#include "coords/atom_table.hpp"
#include "copies/copies.hpp"

// Ends the run with a report naming `name` and the first value of the
// output (the table as read, or each copy moved) that does not fit: a cell
// number past its CRYST1 columns, a chain or residue name too long, a
// residue number past columns 23-26 in decimal (PyMOL reads hybrid-36 as
// another number), an occupancy or temperature factor past the 6.2
// columns, a coordinate past the 8.3 columns.
void refuse_what_pdb_cannot_hold(const LoadedStructure& loaded, const std::vector<Copy>* copies,
                                 const std::string& name);
