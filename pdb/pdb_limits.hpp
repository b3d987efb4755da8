// The PDB format's limits, as PyMOL reads the records: what the viewer's
// PDB output cannot hold. Asked before anything is written, both to refuse
// (naming the remedy, mmCIF output) and to choose the output's form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "coords/atom_table.hpp"
#include "coords/copy.hpp"

// Each limit, worded in one place (pdb_limits.cpp).
enum class PdbLimit {
    cell_number,     // a CRYST1 length past 9.3 columns, an angle past 7.2
    model_number,    // a MODEL record's number past its columns 11-14 (-999 to 9999)
    chain,           // a chain identifier of more than one character, or a blank inside
    atom_name,       // an atom name of more than four characters
    residue_name,    // a residue name of five characters
    occupancy,       // past the 6.2 columns of 55-60
    b_factor,        // past the 6.2 columns of 61-66
    residue_number,  // past columns 23-26 in decimal (PyMOL reads hybrid-36 as another number)
    segments,        // more segments in a model than columns 74-76 label apart
    coordinate,      // past the 8.3 columns
    conect_serial,   // a CONECT record's serial past columns 7-11 in decimal
    kept_segid,      // --keep-segids: copy k's identifier ("PROA-2") past columns 73-76
};

struct PdbLimitPassed {
    PdbLimit limit;
    std::string cause;  // the value and the limit, without the remedy
};

// The first value of the output (the table as read, where `copies` is
// null; else each copy moved) that the PDB format cannot hold, or none
// where the format holds the whole output. Asked in passes, in the order
// of PdbLimit: the cell, the names of each atom, its numbers, then the
// coordinates of each copy. Only atoms that some copy writes are asked.
std::optional<PdbLimitPassed> first_pdb_limit_passed(const LoadedStructure& loaded,
                                                     const std::vector<Copy>* copies);

// The CONECT records' limit, asked of the largest serial they name (the
// bonds are planned apart from the atoms).
std::optional<PdbLimitPassed> conect_serial_passed(long long largest_serial);

// With --keep-segids: the first copy (from the second) that writes an input's
// segment identifier that columns 73-76 cannot hold with its "-k" behind,
// or none.
std::optional<PdbLimitPassed> kept_segid_passed(const AtomTable& table,
                                                const std::vector<Copy>* copies);

// The refusing forms: end the run with a report naming `name`, the limit
// passed and the remedy (an output ending in .cif, or --format cif).
[[noreturn]] void refuse_pdb_limit(const PdbLimitPassed& passed, const std::string& name);
void refuse_what_pdb_cannot_hold(const LoadedStructure& loaded, const std::vector<Copy>* copies,
                                 const std::string& name);
