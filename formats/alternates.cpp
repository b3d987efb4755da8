#include "formats/alternates.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "formats/record_rules.hpp"

namespace {

bool same_residue(const AtomTable& table, size_t i, size_t j) {
    return table.residue_number[i] == table.residue_number[j] && table.chain[i] == table.chain[j] &&
           table.icode[i] == table.icode[j] && table.model[i] == table.model[j] &&
           table.chain_tail[i] == table.chain_tail[j];
}

// Model, chain, residue number and insertion code.
struct ResidueKey {
    uint64_t numbers;
    uint64_t chain;
    bool operator==(const ResidueKey&) const = default;
};

struct HashResidue {
    size_t operator()(const ResidueKey& key) const {
        return static_cast<size_t>(key.numbers * 0x9E3779B97F4A7C15ULL ^
                                   key.chain * 0xC2B2AE3D27D4EB4FULL);
    }
};

ResidueKey residue_key(const AtomTable& table, size_t i) {
    ResidueKey key;
    key.numbers = static_cast<uint64_t>(static_cast<uint32_t>(table.model[i])) << 32 |
                  static_cast<uint32_t>(table.residue_number[i]);
    key.chain = static_cast<unsigned char>(table.chain[i]) |
                static_cast<uint64_t>(static_cast<unsigned char>(table.icode[i])) << 8;
    for (int k = 0; k < 3; ++k) {
        key.chain |= static_cast<uint64_t>(static_cast<unsigned char>(table.chain_tail[i][k]))
                     << (16 + 8 * k);
    }
    return key;
}

// A run of consecutive entries of one residue, where alternates sit.
struct Run {
    size_t begin, end;
    bool others;  // it has entries at other positions than blank and A
};

// The residue name with its tail: residues of another kind in another
// position are told apart by it.
bool same_kind(const AtomTable& table, size_t i, size_t j) {
    return table.residue_name[i] == table.residue_name[j] &&
           table.residue_name_tail[i] == table.residue_name_tail[j];
}

// One residue, given in `runs`: its chosen position is blank and A where it
// has one, else its first listed; an atom missing there is taken from its
// first listed other position, but only where the residue is of the same
// kind in that position (a SER's OG is not added to a PRO). Marks the
// entries taken in `keep` (the usual positions are marked already) and
// returns how many come from a position other than blank and A.
// Scratch kept from residue to residue.
struct Scratch {
    std::vector<size_t> entries;
    std::vector<std::pair<std::array<char, 4>, size_t>> atoms;  // name, entry + 1 (0: none)
};

long long choose_in(const AtomTable& table, const std::vector<const Run*>& runs,
                    std::vector<char>& keep, Scratch& scratch) {
    std::vector<size_t>& entries = scratch.entries;
    entries.clear();
    for (const Run* run : runs) {
        for (size_t i = run->begin; i < run->end; ++i) entries.push_back(i);
    }
    std::sort(entries.begin(), entries.end());
    size_t chosen = entries.front();
    for (size_t i : entries) {
        if (is_usual_position(table.altloc[i])) {
            chosen = i;
            break;
        }
    }
    const bool usual = is_usual_position(table.altloc[chosen]);
    auto in_chosen = [&](size_t i) {
        return usual ? is_usual_position(table.altloc[i]) : table.altloc[i] == table.altloc[chosen];
    };
    // Few atoms a residue: a look back over its names costs less than a map.
    auto& atoms = scratch.atoms;
    atoms.clear();
    auto find = [&](size_t i) {
        auto found = atoms.begin();
        while (found != atoms.end() && found->first != table.atom_name[i]) ++found;
        return found;
    };
    long long from_other = 0;
    for (size_t i : entries) {
        if (!in_chosen(i)) continue;
        if (find(i) == atoms.end()) atoms.push_back({table.atom_name[i], i + 1});
        if (!usual) {
            keep[i] = 1;
            ++from_other;
        }
    }
    for (size_t i : entries) {
        if (in_chosen(i) || !same_kind(table, i, chosen) || find(i) != atoms.end()) continue;
        atoms.push_back({table.atom_name[i], i + 1});
        keep[i] = 1;
        ++from_other;
    }
    return from_other;
}

}  // namespace

long long choose_positions(AtomTable& table, std::string_view input) {
    const size_t natom = static_cast<size_t>(table.natom);
    // Most files have no other position: nothing to do.
    size_t i = 0;
    while (i < natom && is_usual_position(table.altloc[i])) ++i;
    if (i == natom) return 0;

    std::vector<Run> runs;
    for (size_t begin = 0; begin < natom;) {
        size_t end = begin + 1;
        bool others = !is_usual_position(table.altloc[begin]);
        while (end < natom && same_residue(table, begin, end)) {
            others = others || !is_usual_position(table.altloc[end]);
            ++end;
        }
        runs.push_back({begin, end, others});
        begin = end;
    }
    // A residue whose entries the file gives in several runs (all of its A
    // positions, later its B ones) is decided over all of them.
    std::unordered_map<ResidueKey, size_t, HashResidue> group_of;
    std::vector<std::vector<const Run*>> groups;
    for (const Run& run : runs) {
        if (!run.others) continue;
        auto [at, added] = group_of.try_emplace(residue_key(table, run.begin), groups.size());
        if (added) groups.emplace_back();
        groups[at->second].push_back(&run);
    }
    for (const Run& run : runs) {
        if (run.others) continue;
        auto found = group_of.find(residue_key(table, run.begin));
        if (found != group_of.end()) groups[found->second].push_back(&run);
    }

    std::vector<char> keep(natom);
    for (size_t k = 0; k < natom; ++k) keep[k] = is_usual_position(table.altloc[k]);
    long long from_other = 0;
    Scratch scratch;
    for (const std::vector<const Run*>& group : groups) {
        from_other += choose_in(table, group, keep, scratch);
    }
    keep_entries(table, keep, input);
    return from_other;
}
