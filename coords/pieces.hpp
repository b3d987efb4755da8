// The pieces of a PDB file, as the archive gives them in mmCIF
// (label_asym_id): a chain's polymer one piece, up to its TER record or its
// first group that is no part of a polymer; each ligand residue a piece of
// its own; a chain's waters one piece. A change of the segment identifier
// (columns 73-76, as CHARMM and NAMD name their pieces) or of the model
// starts a piece too. As MD programs write a system (ATOM records, one TER
// record), the polymer keeps its caps and modified residues, and waters and
// each kind of ion are pieces of their own. The viewer output gives every
// piece a segment.
#pragma once

#include "coords/atom_table.hpp"

// Numbers the pieces of a table loaded from a PDB file with the extra
// fields: entries of one piece get one number in AtomTable::asym, and
// neighbouring pieces differ (the numbers as read count TER records).
void assign_pieces(AtomTable& table);
