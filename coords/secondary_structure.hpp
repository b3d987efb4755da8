// The secondary structure a file deposits (PDB HELIX and SHEET records,
// mmCIF _struct_conf and _struct_sheet_range rows): each helix and strand
// from its first residue to its last, named as the file names them, which
// PyMOL draws as the cartoon where it assigns none of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The atom table holds a file's records (atom_table.hpp includes this).
struct AtomTable;
struct EntrySelection;

// A residue as a record names it: the author's chain, name and number.
struct NamedResidue {
    std::string chain;
    std::string name;
    int number = 0;
    char icode = ' ';  // blank for none
};

struct Helix {
    std::string type = "HELX_P";  // mmCIF conf_type_id
    std::string id;               // mmCIF _struct_conf.id; empty from PDB
    std::string helix_id;         // PDB columns 12-14; pdbx_PDB_helix_id
    NamedResidue first, last;
    int helix_class = 0;  // 1 to 10 (columns 39-40); 0 where not given
    int length = -1;      // residues (columns 72-76); -1 where not given
};

struct Strand {
    std::string sheet;  // PDB columns 12-14; sheet_id
    std::string id;     // the strand in its sheet: PDB columns 8-10; _struct_sheet_range.id
    NamedResidue first, last;
    int sense = 0;  // to the strand before: 0 none (the first), 1 parallel, -1 antiparallel
};

struct SecondaryStructure {
    std::vector<Helix> helices;
    std::vector<Strand> strands;
};

// Per copy (`selections`, null for a copy of every entry), per helix and
// then strand of `secondary`: whether the copy writes the element's first
// and last residues in the first model of [0, end). PyMOL runs an element
// whose last residue it cannot find on to the end of the structure.
std::vector<std::vector<char>> secondary_of_copies(
    const AtomTable& table, size_t end, const SecondaryStructure& secondary,
    const std::vector<const EntrySelection*>& selections);
