#include "coords/pieces.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Entries i and j are of one residue of one piece as read: nor the model,
// the TER records (asym) or the segment identifier differ.
bool same_residue_of_piece(const AtomTable& table, size_t i, size_t j) {
    return same_residue(table, i, j) && table.model[i] == table.model[j] &&
           table.asym[i] == table.asym[j] && same_text(table.segid[i], table.segid[j]);
}

// A new chain, model or segment identifier: a new polymer may begin.
bool new_part(const AtomTable& table, size_t i, size_t j) {
    return table.chain[i] != table.chain[j] ||
           !same_text(table.chain_tail[i], table.chain_tail[j]) ||
           table.model[i] != table.model[j] || !same_text(table.segid[i], table.segid[j]);
}

bool named(const AtomTable& table, size_t i, const char (&name)[5]) {
    return std::memcmp(table.atom_name[i].data(), name, 4) == 0;
}

// A residue of a polymer given as HETATM records (MSE, a modified base):
// it has an amino acid's main chain or a nucleotide's sugar.
bool has_polymer_backbone(const AtomTable& table, size_t begin, size_t end) {
    bool n = false, ca = false, c = false, c1 = false, c4 = false, o3 = false;
    for (size_t i = begin; i < end; ++i) {
        n = n || named(table, i, " N  ");
        ca = ca || named(table, i, " CA ");
        c = c || named(table, i, " C  ");
        c1 = c1 || named(table, i, " C1'") || named(table, i, " C1*");
        c4 = c4 || named(table, i, " C4'") || named(table, i, " C4*");
        o3 = o3 || named(table, i, " O3'") || named(table, i, " O3*");
    }
    return (n && ca && c) || (c1 && c4 && o3);
}

enum class Kind { polymer, water, ligand };

// Water by its residue name, as the archive and the common force fields
// name it.
bool is_water(const AtomTable& table, size_t i) {
    std::string_view name(table.residue_name[i].data(), 3);
    const bool tail = table.residue_name_tail[i][0] != ' ';
    if (tail) return name == "TIP" && table.residue_name_tail[i][1] == ' ';  // TIP3, TIP4
    for (std::string_view water : {"HOH", "DOD", "WAT", "H2O", "SOL", "TIP", "SPC", "T3P", "T4P"}) {
        if (name == water) return true;
    }
    return false;
}

}  // namespace

void assign_pieces(AtomTable& table) {
    const size_t natom = static_cast<size_t>(table.natom);
    int piece = -1;
    bool polymer_open = true;
    bool after_ter = false;
    Kind kind = Kind::ligand;
    int ters_before = 0;  // the number as read of the residue before, overwritten since
    for (size_t begin = 0; begin < natom;) {
        size_t end = begin + 1;
        bool atom_records = table.record[begin][0] == 'A';
        while (end < natom && same_residue_of_piece(table, begin, end)) {
            atom_records = atom_records || table.record[end][0] == 'A';
            ++end;
        }
        const bool first = begin == 0;
        const bool part = first || new_part(table, begin - 1, begin);
        const bool ter = !part && table.asym[begin] != ters_before;
        ters_before = table.asym[begin];
        if (part || ter) {
            polymer_open = true;
            after_ter = ter;
        }
        const bool polymer =
            polymer_open &&
            (atom_records || (!after_ter && has_polymer_backbone(table, begin, end)));
        const bool continues = !part && !ter;
        if (polymer) {
            if (!continues || kind != Kind::polymer) ++piece;
            kind = Kind::polymer;
        } else {
            polymer_open = false;
            const bool water = is_water(table, begin);
            if (!water || !continues || kind != Kind::water) ++piece;
            kind = water ? Kind::water : Kind::ligand;
        }
        for (size_t i = begin; i < end; ++i) table.asym[i] = piece;
        begin = end;
    }
}
