// The bonds an input draws: pairs of entries of the atom table, the second
// one possibly in a symmetry image of the structure.
#pragma once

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

// The number a bond order stands for in CONECT records: 1 unless a double,
// triple or quadruple bond.
inline int order_number(const std::string& order) {
    if (equal_without_case(order, "doub")) return 2;
    if (equal_without_case(order, "trip")) return 3;
    if (equal_without_case(order, "quad")) return 4;
    return 1;
}
