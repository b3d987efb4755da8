// Atoms that copies place on one spot: an ion or a water on a symmetry
// element (a two-fold axis, the four-fold axis of a channel, a mirror)
// falls on itself in the copies that the element relates; a small residue
// there (a sulfate on a two-fold) falls on itself as a whole, each atom on
// another of its element. Such an atom is written once, at its first place,
// with the occupancies of its copies added, so that a viewer shows, counts
// and bonds one atom there.
#pragma once

#include <vector>

#include "coords/atom_table.hpp"
#include "copies/copies.hpp"

// An atom and its image in another copy within this distance (A) are one.
constexpr double kSameSpot = 0.2;

// Fills every copy's selection.left_out, written_by, written_as and raised:
// an entry that a copy places within kSameSpot of where an earlier copy
// writes the same entry, or of an atom of the same element of its residue
// where the copy places every atom of that residue so, is left out of it,
// and the earliest such copy writes the atom there (named in written_by and
// written_as) with the occupancies of all of them added (at most 1, never
// below its own).
void write_shared_atoms_once(const AtomTable& table, std::vector<Copy>& copies);

// What write_shared_atoms_once made of the copies: atoms written once for
// several copies, and the atoms of copies left out for them.
struct SharedAtoms {
    long long written_once = 0;
    long long left_out = 0;
};
SharedAtoms count_shared_atoms(const std::vector<Copy>& copies);
