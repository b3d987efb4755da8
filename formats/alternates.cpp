#include "formats/alternates.hpp"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

bool is_usual_position(char altloc) {
    return altloc == ' ' || altloc == 'A';
}

// Model, chain, residue number and insertion code, as bytes.
void residue_key(const AtomTable& table, size_t i, std::string& key) {
    key.resize(sizeof(int) * 2 + 2);
    std::memcpy(key.data(), &table.model[i], sizeof(int));
    std::memcpy(key.data() + sizeof(int), &table.ires[i], sizeof(int));
    key[sizeof(int) * 2] = table.cid[i];
    key[sizeof(int) * 2 + 1] = table.icode[i];
}

bool same_residue(const AtomTable& table, size_t i, size_t j) {
    return table.ires[i] == table.ires[j] && table.cid[i] == table.cid[j] &&
           table.icode[i] == table.icode[j] && table.model[i] == table.model[j];
}

// Where an atom's positions are.
struct Positions {
    bool usual = false;      // it has a blank or A position
    size_t first_other = 0;  // its first other position, + 1; 0: none
};

}  // namespace

long long choose_positions(AtomTable& table, std::string_view input) {
    const size_t natom = static_cast<size_t>(table.natom);
    // Most files have no other position: nothing to do.
    std::unordered_set<std::string> residues;
    std::string key;
    for (size_t i = 0; i < natom; ++i) {
        if (is_usual_position(table.altloc[i])) continue;
        residue_key(table, i, key);
        residues.insert(key);
    }
    if (residues.empty()) return 0;

    // The atoms of the residues that have other positions, looked up once
    // per run of entries of one residue, which is where alternates sit.
    std::unordered_map<std::string, Positions> atoms;
    bool in_residue = false;
    for (size_t i = 0; i < natom; ++i) {
        if (i == 0 || !same_residue(table, i - 1, i)) {
            residue_key(table, i, key);
            in_residue = residues.count(key) != 0;
        }
        if (!in_residue) continue;
        std::string atom = key;
        atom.append(table.pdbn[i].data(), 4);
        Positions& positions = atoms[atom];
        if (is_usual_position(table.altloc[i])) {
            positions.usual = true;
        } else if (positions.first_other == 0) {
            positions.first_other = i + 1;
        }
    }

    std::vector<char> keep(natom);
    for (size_t i = 0; i < natom; ++i) keep[i] = is_usual_position(table.altloc[i]);
    long long from_other = 0;
    for (const auto& [atom, positions] : atoms) {
        if (positions.usual || positions.first_other == 0) continue;
        keep[positions.first_other - 1] = 1;
        ++from_other;
    }
    keep_entries(table, keep, input);
    return from_other;
}
