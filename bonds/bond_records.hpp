// The bonds that the records of an input draw (LoadedStructure::bond_records),
// as pairs of entries of its atom table: the PDB CONECT records as listed,
// the symmetry images that SSBOND and LINK records name, the mmCIF
// _struct_conn rows of every type. A partner that is not in the table
// (another alternate position, an atom the records do not have) leaves
// its pair out. Read in the first model, whose entries every model repeats.
#pragma once

#include "coords/atom_table.hpp"

// A PDB file, its CONECT records by the serial numbers of the table.
void read_pdb_bonds(LoadedStructure& loaded);

// An mmCIF file. A _struct_conn category that cannot be read ends the run
// with a report naming `name`.
void read_mmcif_bonds(LoadedStructure& loaded, std::string_view name);

// A symmetry code as mmCIF ("2_565") or a PDB record ("2565") writes it:
// the operation's number from 1 and the lattice translation; false for
// another text.
bool read_symmetry_code(std::string_view text, int& operation, int cell[3]);
