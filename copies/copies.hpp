// The copies a run writes, from any source of operators: an operator file,
// a biological assembly, the crystal's space group, its neighbours in the
// lattice, NCS operators.
#pragma once

#include <string>
#include <vector>

#include "coords/atom_table.hpp"
#include "coords/copy.hpp"
#include "coords/operator.hpp"
#include "copies/expand.hpp"
#include "copies/header_records.hpp"

// Copies from an operator file's operators, in order.
std::vector<Copy> operator_file_copies(const std::vector<Operator>& operators, bool translate);

// One copy per (generator, operator) of assembly `id`, each moving the
// generator's chains only. An id the file does not have ends the run with
// a report listing the ones it has.
std::vector<Copy> assembly_copies(const HeaderRecords& records, const LoadedStructure& loaded,
                                  const std::string& id, const std::string& name);

// One copy per operation of the space group, the identity first, applied
// in Cartesian coordinates through the cell; where the symbol is not
// recognised, the SMTRY operators. Each copy is moved by the lattice
// translation that brings its centre (the mean of its atoms) into the
// cell, [0, 1) in each fractional coordinate: the unit cell packed.
std::vector<Copy> crystal_copies(const HeaderRecords& records, const LoadedStructure& loaded,
                                 const std::string& name);

// The structure itself, then every copy (operation and lattice translation)
// with an atom within `distance` of an atom of the structure, or of the
// entries that `part` marks. A distance that would try more than 100,000
// lattice places or write more than 1,000 copies is refused before.
std::vector<Copy> neighbour_copies(const HeaderRecords& records, const LoadedStructure& loaded,
                                   double distance, const std::string& name,
                                   const std::vector<char>* part = nullptr);

// The identity, then every NCS operator whose copy the file does not hold.
std::vector<Copy> ncs_copies(const HeaderRecords& records, const std::string& name);

// Ends the run with a report naming `file` (where the operators come from)
// when a copy would move an atom it writes to a coordinate that is not a
// finite number: an operator whose values are too large for the structure.
void refuse_moves_past_numbers(const AtomTable& table, const std::vector<Copy>& copies,
                               const std::string& file);

// Why an operator is not a rotation, as a report says it ("makes a mirror
// image (determinant -1)"); empty for a rotation. A copy by an operator
// that is not orthogonal is refused for the structure's own sources.
std::string operator_fault(const Operator& op);

// Operators in Cartesian coordinates from fractional ones.
Operator cartesian_operator(const HeaderRecords& records, const Operator& fractional);
