/*
 * Gathers counts while the writers run and turns them into one line of text. start_counting has to
 * come before the writing, since it sets the hook through which each written segment reaches
 * note_segment. end_model then closes each model, and summary_line reads the totals last. Chains
 * and segments are kept in sets, so a name that comes again in a later model adds nothing, while
 * atoms are a running total split at the model ends.
 */
#include "cli/summary.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <set>

#include "base/fail.hpp"
#include "cli/files.hpp"
#include "coords/segments.hpp"
#include "copies/shared_atoms.hpp"
#include "lines/segment_labels.hpp"

namespace {

std::string plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Entry i's chain as a key: four characters, blanks behind.
std::array<char, 4> chain_key(const AtomTable& table, size_t i) {
    std::array<char, 4> key = {table.chain[i], ' ', ' ', ' '};
    // The tail is read only for a table with extras; otherwise the three blanks stand.
    if (table.extras)
        std::copy(table.chain_tail[i].begin(), table.chain_tail[i].end(), key.begin() + 1);
    return key;
}

std::string chain_text(const std::array<char, 4>& key) {
    // Stopping at one character keeps a blank chain as " " rather than an empty name.
    std::string text(key.begin(), key.end());
    while (text.size() > 1 && text.back() == ' ') text.pop_back();
    return text;
}

// The chain of entry `last` stands for the whole segment. nseg counts from 1, because label - 1 is
// used as an index below.
void note_segment(void* context, const AtomTable& table, int nseg, size_t last, int copy) {
    WrittenCounts& counts = *static_cast<WrittenCounts*>(context);
    const std::array<char, 4> chain = chain_key(table, last);
    counts.chains.insert(chain_text(chain));
    // A kept identifier goes into its own set and returns early, so that its segment is not
    // counted under a label as well.
    if (counts.keep_segids && has_input_segid(table, last)) {
        counts.kept_identifiers.insert(copy_name(input_segid_of(table, last), copy));
        return;
    }
    // Every number past the distinct labels shares one slot: with 3 labels, segments 4, 5 and 9
    // all go to label 4, index 3, and only their chains tell them apart.
    const size_t label = static_cast<size_t>(std::min<long long>(nseg, counts.labels + 1));
    if (counts.identifiers.size() < label) counts.identifiers.resize(label);
    counts.identifiers[label - 1].insert(chain);
}

}  // namespace

// `classic` wins over `mmcif`. The mmCIF limit stops one short of LLONG_MAX because note_segment
// adds 1 to it.
void start_counting(WrittenCounts& counts, bool classic, bool mmcif) {
    // The segment labels that stay distinct; past them every label is "***".
    counts.labels = classic ? kClassicSegmentLabels : mmcif ? LLONG_MAX - 1 : kViewerSegmentLabels;
    counts.lines.segment_written = note_segment;
    // The hook gets the address of `counts` itself, so the object must stay in place until the
    // writers are done.
    counts.lines.context = &counts;
}

void end_model(WrittenCounts& counts) {
    // all_atoms still holds the total at the end of the model before, so it may be updated only
    // after this subtraction. Running totals of 100 and then 250 give models of 100 and 150 atoms.
    const long long atoms = counts.lines.atoms - counts.all_atoms;
    counts.fewest_atoms = std::min(counts.fewest_atoms, atoms);
    counts.most_atoms = std::max(counts.most_atoms, atoms);
    counts.all_atoms = counts.lines.atoms;
    ++counts.models;
}

std::string summary_line(const CliOptions& options, const LoadedStructure& loaded,
                         const std::vector<Copy>* copies, const std::string& shown,
                         const std::string& output_shown, const WrittenCounts& written,
                         SummaryCounts* counts, const BondCounts& bonds) {
    const AtomTable& table = loaded.table;
    // A segment is a distinct kept identifier or a distinct pair of label and chain.
    long long segment_identifiers = static_cast<long long>(written.kept_identifiers.size());
    for (const auto& chains : written.identifiers) {
        segment_identifiers += static_cast<long long>(chains.size());
    }
    // Without any model fewest_atoms is still LLONG_MAX, which must not reach the text.
    const long long fewest_atoms = written.models == 0 ? 0 : written.fewest_atoms;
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
    text += std::to_string(fewest_atoms);
    if (written.most_atoms != fewest_atoms) {
        text += " to " + std::to_string(written.most_atoms);
    }
    const long long chains = static_cast<long long>(written.chains.size());
    text +=
        (written.most_atoms == 1 ? " atom of " : " atoms of ") + plural(chains, "chain", "chains");
    if (!options.assembly.empty()) {
        // The input's distinct chains, to compare with those written: 2 written out of 4 reads "2
        // of the 4".
        std::set<std::string> all;
        for (size_t i = 0; i < static_cast<size_t>(table.natom); ++i)
            all.insert(chain_of(table, i));
        text += " (assembly " + printable(options.assembly) + " takes " +
                (static_cast<size_t>(chains) == all.size()
                     ? std::string("every chain")
                     : std::to_string(chains) + " of the " + std::to_string(all.size())) +
                ")";
    }
    // A run without operators counts as one copy.
    const long long copy_count = copies ? static_cast<long long>(copies->size()) : 1;
    text += " in " + plural(segment_identifiers, "segment", "segments") + ", " +
            plural(copy_count, "copy", "copies");
    if (written.models > 1) text += ", in each of " + std::to_string(written.models) + " models";
    const SharedAtoms shared = copies ? count_shared_atoms(*copies) : SharedAtoms{};
    if (shared.written_once > 0) {
        text += ", " + plural(shared.written_once, "atom", "atoms") +
                " written once where copies place " + (shared.written_once == 1 ? "it" : "them") +
                " at one spot (" + plural(shared.left_out, "other copy", "other copies") +
                " left out, occupancies added)";
    }
    if (!loaded.bonds.list.empty() && !options.classic) {
        text += ", " + plural(bonds.within, "bond", "bonds");
        if (copies) {
            text += " within copies and " + std::to_string(bonds.between) + " between them";
        }
    }
    // `atoms` is the sum over all models here, unlike the text's figure per model. The format and
    // copy_list fields are not set.
    if (counts) {
        counts->atom_records = loaded.atom_records;
        counts->kept = kept;
        counts->atoms = written.all_atoms;
        counts->models = written.models;
        counts->chains = chains;
        counts->segments = segment_identifiers;
        counts->copies = copy_count;
    }
    return text + "; wrote " + printable(output_shown);
}
