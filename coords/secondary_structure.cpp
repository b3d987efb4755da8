/*
 * Decides, copy by copy, whether both end residues of a helix or strand get written. The residues
 * that elements name are first gathered as keys, then one pass over the table gives each key its
 * range of entries. That map is built once and shared by all copies; each copy then only tests the
 * entries in those ranges against its own selection.
 */
#include "coords/secondary_structure.hpp"

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "coords/atom_table.hpp"
#include "coords/segments.hpp"

namespace {

using ResidueKey = std::tuple<std::string, int, char>;

// The residue name is no part of the key, so a record whose name differs from the table's still
// matches by chain, number and insertion code.
ResidueKey key_of(const NamedResidue& residue) {
    return {residue.chain, residue.number, residue.icode};
}

// The entries of the first occurrence of each residue that an element
// names, found in one pass over the first model.
std::map<ResidueKey, std::pair<size_t, size_t>> named_residues(
    const AtomTable& table, size_t end, const SecondaryStructure& secondary) {
    std::map<ResidueKey, std::pair<size_t, size_t>> found;
    // A cheap first test: most residues can be passed over by number without building a key with
    // its chain string.
    std::unordered_set<int> numbers;
    auto want = [&](const NamedResidue& residue) {
        numbers.insert(residue.number);
        // SIZE_MAX marks a residue not met yet; one that several elements name keeps a single
        // entry.
        found.emplace(key_of(residue), std::pair<size_t, size_t>{SIZE_MAX, SIZE_MAX});
    };
    for (const Helix& helix : secondary.helices) {
        want(helix.first);
        want(helix.last);
    }
    for (const Strand& strand : secondary.strands) {
        want(strand.first);
        want(strand.last);
    }
    // Looked up once per residue: the entries after its first extend it.
    std::pair<size_t, size_t>* current = nullptr;
    for (size_t i = 0; i < end; ++i) {
        const bool same = i > 0 && table.residue_number[i] == table.residue_number[i - 1] &&
                          table.chain[i] == table.chain[i - 1] &&
                          table.icode[i] == table.icode[i - 1] &&
                          table.chain_tail[i] == table.chain_tail[i - 1];
        if (!same) {
            current = nullptr;
            if (numbers.count(table.residue_number[i]) == 0) continue;
            auto at = found.find({chain_of(table, i), table.residue_number[i], table.icode[i]});
            // The first occurrence only.
            if (at == found.end() || at->second.first != SIZE_MAX) continue;
            current = &at->second;
            current->first = i;
        }
        // The end is exclusive: a residue at entries 10 to 14 ends as {10, 15}.
        if (current) current->second = i + 1;
    }
    return found;
}

}  // namespace

std::vector<std::vector<char>> secondary_of_copies(
    const AtomTable& table, size_t end, const SecondaryStructure& secondary,
    const std::vector<const EntrySelection*>& selections) {
    const size_t count = secondary.helices.size() + secondary.strands.size();
    std::vector<std::vector<char>> written(selections.size(), std::vector<char>(count, 0));
    if (count == 0) return written;
    const auto residues = named_residues(table, end, secondary);
    static const EntrySelection everything;
    for (size_t c = 0; c < selections.size(); ++c) {
        const EntrySelection& selection = selections[c] ? *selections[c] : everything;
        auto holds = [&](const NamedResidue& residue) {
            // at() finds every key, since named_residues enters both ends of each element; one
            // absent from the table has an empty range and gives false.
            const auto& [first, last] = residues.at(key_of(residue));
            for (size_t i = first; i < last && first != SIZE_MAX; ++i) {
                // One written entry is enough, even if others of the residue are left out.
                if (writes_entry(selection, table, i)) return true;
            }
            return false;
        };
        // Runs on from helices into strands: after two helices the first strand has index 2.
        size_t k = 0;
        for (const Helix& helix : secondary.helices) {
            written[c][k++] = holds(helix.first) && holds(helix.last);
        }
        for (const Strand& strand : secondary.strands) {
            written[c][k++] = holds(strand.first) && holds(strand.last);
        }
    }
    return written;
}
