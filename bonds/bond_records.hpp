// The bonds that the records of an input draw (LoadedStructure::bond_records,
// as its reader read them), as pairs of entries of its atom table: the PDB
// CONECT records as listed, the symmetry images that SSBOND and LINK records
// name, the mmCIF _struct_conn rows of every type. A partner that is not in
// the table (another alternate position, an atom the records do not have)
// leaves its pair out. Read in the first model, whose entries every model
// repeats.
#pragma once

#include "coords/atom_table.hpp"

// A PDB file, its CONECT records by the serial numbers of the table.
void read_pdb_bonds(LoadedStructure& loaded);

// An mmCIF file.
void read_mmcif_bonds(LoadedStructure& loaded);
