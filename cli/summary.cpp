#include "cli/summary.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <set>

#include "base/fail.hpp"
#include "cli/files.hpp"
#include "formats/segments.hpp"

namespace {

// The segment labels that stay distinct: the dialogue's three decimal
// columns, the viewer output's hybrid-36; past them every label is "***".
constexpr long long kClassicLabels = 999;
constexpr long long kViewerLabels = 68391;

std::string plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the output holds. Models repeat the identifiers of the first (each
// is numbered afresh), so chains and segments count distinct identifiers,
// atoms count per model.
struct WrittenCounts {
    long long fewest_atoms = LLONG_MAX;  // of a model, all copies
    long long most_atoms = 0;
    long long all_atoms = 0;
    long long models = 0;
    std::set<std::string> chains;
    long long segment_identifiers = 0;
};

// Entry i's chain as a key: four characters, blanks behind.
std::array<char, 4> chain_key(const AtomTable& table, size_t i) {
    std::array<char, 4> key = {table.chain[i], ' ', ' ', ' '};
    if (table.extras)
        std::copy(table.chain_tail[i].begin(), table.chain_tail[i].end(), key.begin() + 1);
    return key;
}

std::string chain_text(const std::array<char, 4>& key) {
    std::string text(key.begin(), key.end());
    while (text.size() > 1 && text.back() == ' ') text.pop_back();
    return text;
}

WrittenCounts count_written(const LoadedStructure& loaded, const std::vector<Copy>* copies,
                            bool classic, bool mmcif) {
    const AtomTable& table = loaded.table;
    const size_t natom = static_cast<size_t>(table.natom);
    const long long labels = classic ? kClassicLabels : mmcif ? LLONG_MAX - 1 : kViewerLabels;
    // Per segment label (the last one standing for every label past the
    // distinct ones), the chains that carry it.
    std::vector<std::set<std::array<char, 4>>> identifiers;
    std::array<char, 4> last_chain = {'\0', '\0', '\0', '\0'};
    const EntrySelection everything;
    WrittenCounts counts;
    for (size_t begin = 0; begin < natom;) {
        size_t end = natom;
        if (!classic) {
            end = begin + 1;
            while (end < natom && table.model[end] == table.model[begin]) ++end;
        }
        long long nseg = 1;
        long long atoms = 0;
        const size_t copy_count = copies ? copies->size() : 1;
        // The dialogue numbers segments on over every copy, as does the
        // viewer output within a model.
        for (size_t k = 0; k < copy_count; ++k) {
            const EntrySelection& selection = copies ? (*copies)[k].selection : everything;
            walk_segments(
                table, selection, begin, end, end,
                [&](size_t i) {
                    ++atoms;
                    const std::array<char, 4> chain = chain_key(table, i);
                    if (chain != last_chain) counts.chains.insert(chain_text(chain));
                    last_chain = chain;
                },
                [&](size_t i) {
                    const size_t label = static_cast<size_t>(std::min(nseg, labels + 1));
                    if (identifiers.size() < label) identifiers.resize(label);
                    identifiers[label - 1].insert(chain_key(table, i));
                    ++nseg;
                });
        }
        counts.fewest_atoms = std::min(counts.fewest_atoms, atoms);
        counts.most_atoms = std::max(counts.most_atoms, atoms);
        counts.all_atoms += atoms;
        ++counts.models;
        begin = end;
    }
    for (const auto& chains : identifiers) {
        counts.segment_identifiers += static_cast<long long>(chains.size());
    }
    if (counts.models == 0) counts.fewest_atoms = 0;
    return counts;
}

}  // namespace

std::string summary_line(const CliOptions& options, const LoadedStructure& loaded,
                         const std::vector<Copy>* copies, const std::string& shown,
                         const std::string& output_shown, bool mmcif, SummaryCounts* counts,
                         const BondCounts& bonds) {
    const AtomTable& table = loaded.table;
    const WrittenCounts written = count_written(loaded, copies, options.classic, mmcif);
    const long long kept = table.natom;
    std::string text = printable(shown) + ": " +
                       plural(loaded.atom_records, "atom record", "atom records") + " read, " +
                       std::to_string(kept) + " kept";
    if (loaded.other_positions > 0) {
        text += " (" + std::to_string(loaded.other_positions) +
                " from their first listed position, having no blank or A one)";
    }
    text += ", " + std::to_string(loaded.atom_records - kept) +
            " left out (other alternate positions); ";
    text += std::to_string(written.fewest_atoms);
    if (written.most_atoms != written.fewest_atoms) {
        text += " to " + std::to_string(written.most_atoms);
    }
    const long long chains = static_cast<long long>(written.chains.size());
    text +=
        (written.most_atoms == 1 ? " atom of " : " atoms of ") + plural(chains, "chain", "chains");
    if (!options.assembly.empty()) {
        std::set<std::string> all;
        for (size_t i = 0; i < static_cast<size_t>(table.natom); ++i)
            all.insert(chain_of(table, i));
        text += " (assembly " + printable(options.assembly) + " takes " +
                (static_cast<size_t>(chains) == all.size()
                     ? std::string("every chain")
                     : std::to_string(chains) + " of the " + std::to_string(all.size())) +
                ")";
    }
    const long long copy_count = copies ? static_cast<long long>(copies->size()) : 1;
    text += " in " + plural(written.segment_identifiers, "segment", "segments") + ", " +
            plural(copy_count, "copy", "copies");
    if (written.models > 1) text += ", in each of " + std::to_string(written.models) + " models";
    if (!loaded.bonds.list.empty() && !options.classic) {
        text += ", " + plural(bonds.within, "bond", "bonds");
        if (copies) {
            text += " within copies and " + std::to_string(bonds.between) + " between them";
        }
    }
    if (counts) {
        *counts = {loaded.atom_records, kept,   written.all_atoms,
                   written.models,      chains, written.segment_identifiers,
                   copy_count};
    }
    return text + "; wrote " + printable(output_shown);
}
