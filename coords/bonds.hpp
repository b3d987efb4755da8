// The bonds an input draws: pairs of entries of the atom table, the second
// one possibly in a symmetry image of the structure.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/text.hpp"

// Entries a and b (indices of the table); b in image `image` of the
// structure (0: the same copy; else Bonds::images[image - 1]). `kind` and
// `order` index Bonds::kinds and Bonds::orders (0: not given).
struct Bond {
    int a = 0;
    int b = 0;
    int image = 0;
    unsigned short kind = 0;
    unsigned short order = 0;
    // A PDB file's CONECT pairs each count once, however often the records
    // list them: set on the first listing of its pair.
    bool counted = true;
};

// The symmetry image of a partner: the operation of the space group and the
// lattice translation that make it, as mmCIF writes it ("2_565"), the first
// partner's first (a link between two images is one from the first's
// inverse).
struct BondImage {
    int operation1 = 1;
    int cell1[3] = {0, 0, 0};
    int operation2 = 1;
    int cell2[3] = {0, 0, 0};
};

struct Bonds {
    // CONECT records: each pair as listed, from a to b, in the records'
    // order with their repetitions (PyMOL reads a pair listed twice as a
    // double bond). Otherwise each bond once, either way.
    bool listed = false;
    std::vector<Bond> list;
    std::vector<std::string> kinds{""};   // mmCIF conn_type_id values ("covale", "disulf")
    std::vector<std::string> orders{""};  // mmCIF pdbx_value_order values ("sing", "doub")
    std::vector<BondImage> images;
};

// A link's partner as its record names it, and the symmetry image it is in:
// the space group's operation from 1 and the lattice translation.
struct LinkPartner {
    std::string chain;  // PDB: the chain's column, blank or not; mmCIF: see by_label
    long long residue = 0;
    char icode = ' ';
    std::string atom;   // as written, blanks around it included
    char altloc = ' ';  // blank: any position
    int operation = 1;
    std::array<int, 3> cell{};
};

// A link between two atoms as the file gives it: a PDB SSBOND or LINK
// record, an mmCIF _struct_conn row.
struct LinkRecord {
    std::string kind;   // conn_type_id ("covale", "disulf"); a PDB record's by its name
    std::string order;  // pdbx_value_order; empty where not given
    // Both partners named (a chain, a residue number, an atom) and their
    // symmetry codes read; a row that does not is kept for its kind alone.
    bool named = true;
    bool by_label = false;  // the chains are label_asym_id values, else auth_asym_id
    std::array<LinkPartner, 2> partners;
};

// The records that draw bonds, read once by the file's reader (with
// LoadOptions::extras): CONECT pairs of serial numbers as listed (from,
// to), and the links.
struct BondRecords {
    std::vector<std::array<int, 2>> conect;
    std::vector<LinkRecord> links;
};

// The number a bond order stands for in CONECT records: 1 unless a double,
// triple or quadruple bond.
inline int order_number(const std::string& order) {
    if (equal_without_case(order, "doub")) return 2;
    if (equal_without_case(order, "trip")) return 3;
    if (equal_without_case(order, "quad")) return 4;
    return 1;
}
