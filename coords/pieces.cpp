#include "coords/pieces.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/parts.hpp"
#include "base/text.hpp"
#include "coords/residue_kinds.hpp"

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

enum class Kind { polymer, water, ion, ligand };

// What a residue is by its name.
struct ResidueName {
    bool water = false;
    bool ion = false;
    bool cap = false;
    bool end_cap = false;
};

// Entries i and j have one residue name.
bool same_name(const AtomTable& table, size_t i, size_t j) {
    return same_text(table.residue_name[i], table.residue_name[j]) &&
           same_text(table.residue_name_tail[i], table.residue_name_tail[j]);
}

ResidueName name_of(const AtomTable& table, size_t i) {
    std::array<char, 5> bytes;
    std::memcpy(bytes.data(), table.residue_name[i].data(), 3);
    std::memcpy(bytes.data() + 3, table.residue_name_tail[i].data(), 2);
    const ResidueKind kind = residue_kind(trimmed_spaces(std::string_view(bytes.data(), 5)));
    ResidueName name;
    name.water = kind.water;
    name.ion = !kind.ion_element.empty();
    name.cap = kind.cap;
    name.end_cap = kind.end_cap;
    return name;
}

// A residue's first and end entries, and what it is: one of these for
// every residue of the file, so kept small.
struct Residue {
    uint32_t begin = 0;
    uint32_t end = 0;
    bool atom_records = false;
    bool new_part = false;   // a new chain, model or segment identifier
    bool after_ter = false;  // else a TER record before it
    // ATOM records or a cap follow it in the piece as read, with no water
    // or ion between: a residue that no polymer's atoms name stands inside
    // the polymer before it (a modified residue given as HETATM records
    // without a main chain's names).
    bool polymer_follows = false;
    ResidueName name;
};

// The residues of entries [from, to), which start and end between
// residues, in file order: the names of a run of waters or ions are looked
// up once.
void find_residues(const AtomTable& table, size_t from, size_t to, std::vector<Residue>& residues) {
    for (size_t begin = from; begin < to;) {
        Residue residue;
        residue.begin = static_cast<uint32_t>(begin);
        residue.end = static_cast<uint32_t>(begin + 1);
        residue.atom_records = !table.hetatm[begin];
        while (residue.end < to && same_residue_of_piece(table, begin, residue.end)) {
            residue.atom_records = residue.atom_records || !table.hetatm[residue.end];
            ++residue.end;
        }
        residue.new_part = begin == 0 || new_part(table, begin - 1, begin);
        residue.after_ter = !residue.new_part && table.asym[begin] != table.asym[begin - 1];
        if (!residues.empty() && same_name(table, begin, residues.back().begin)) {
            residue.name = residues.back().name;
        } else {
            residue.name = name_of(table, begin);
        }
        residues.push_back(residue);
        begin = residue.end;
    }
}

// The residues of the table in file order, a large table found on every
// core in parts cut between residues.
std::vector<Residue> residues_of(const AtomTable& table) {
    const size_t natom = static_cast<size_t>(table.natom);
    const size_t parts = parts_for_entries(natom);
    std::vector<size_t> cuts(parts + 1, natom);
    cuts[0] = 0;
    for (size_t k = 1; k < parts; ++k) {
        size_t cut = std::max(cuts[k - 1], natom / parts * k);
        while (cut > 0 && cut < natom && same_residue_of_piece(table, cut - 1, cut)) ++cut;
        cuts[k] = cut;
    }
    std::vector<std::vector<Residue>> found(parts);
    run_parts_passing_failure(
        parts, [&](size_t k) { find_residues(table, cuts[k], cuts[k + 1], found[k]); });
    std::vector<Residue> residues = std::move(found[0]);
    for (size_t k = 1; k < parts; ++k) {
        residues.insert(residues.end(), found[k].begin(), found[k].end());
        std::vector<Residue>().swap(found[k]);
    }
    // From the end, so that each residue is asked once. A ligand with a
    // sugar's names (ADP-ribose) is passed over: no proof of a polymer.
    for (size_t r = residues.size(); r-- > 1;) {
        const Residue& next = residues[r];
        if (next.new_part || next.after_ter || next.name.water || next.name.ion) continue;
        residues[r - 1].polymer_follows =
            next.atom_records || next.name.cap || next.polymer_follows;
    }
    return residues;
}

}  // namespace

void assign_pieces(AtomTable& table) {
    const std::vector<Residue> residues = residues_of(table);
    int piece = -1;
    bool polymer_open = true;
    bool after_ter = false;
    Kind kind = Kind::ligand;
    const Residue* ion_before = nullptr;
    // After an end cap (NME, NH2) the polymer is over: what follows without
    // a TER record, as MD programs write a system's chains and ligands,
    // begins a piece of its own.
    bool after_end_cap = false;
    for (size_t r = 0; r < residues.size(); ++r) {
        const Residue& residue = residues[r];
        const size_t begin = residue.begin;
        const bool part = residue.new_part;
        const bool ter = residue.after_ter;
        if (part || ter) {
            polymer_open = true;
            after_ter = ter;
        }
        const bool continues = !part && !ter;
        // Waters and ions are pieces of their own whatever their record
        // name, as MD programs write them (ATOM records, one TER at the
        // end); an ion given as a HETATM record is a ligand, as the
        // archive has it.
        Kind now = Kind::ligand;
        if (residue.name.water) {
            now = Kind::water;
        } else if (residue.name.ion && residue.atom_records) {
            now = Kind::ion;
        } else if (polymer_open &&
                   (residue.atom_records || residue.name.cap ||
                    (!after_ter && has_polymer_backbone(table, begin, residue.end)) ||
                    (continues && kind == Kind::polymer && residue.polymer_follows))) {
            now = Kind::polymer;
        }
        const bool same_ion = now == Kind::ion && kind == Kind::ion && ion_before &&
                              same_name(table, ion_before->begin, begin);
        if (!continues || after_end_cap || now != kind || now == Kind::ligand ||
            (now == Kind::ion && !same_ion)) {
            ++piece;
        }
        after_end_cap = now == Kind::polymer && residue.name.end_cap;
        if (now == Kind::ligand) polymer_open = false;
        kind = now;
        ion_before = now == Kind::ion ? &residue : nullptr;
        for (size_t i = begin; i < residue.end; ++i) table.asym[i] = piece;
    }
}
