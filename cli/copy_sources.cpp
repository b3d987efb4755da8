/*
 * Turns a run's options into the copies it writes. choose_copies asks copies_of_source, which
 * takes the first source that applies, and then, unless the run is classic, adds up the atoms
 * those copies would write and fails the run when they pass the limit. No value means that no
 * source was chosen, which is not the same as an empty list.
 */
#include "cli/copy_sources.hpp"

#include <algorithm>

#include "base/fail.hpp"
#include "base/text.hpp"
#include "copies/named_symmetry.hpp"
#include "copies/part_selection.hpp"

namespace {

// The atoms an output numbers: its serial numbers and ids are 32-bit.
constexpr double kMostWrittenAtoms = 2147483647;

// The atoms the copies write, every model's: each copy's selected entries.
double written_atoms(const AtomTable& table, const std::vector<Copy>& copies) {
    const size_t natom = static_cast<size_t>(table.natom);
    std::vector<double> by_chain, by_asym;  // entries per key, counted once
    // A double does not wrap as a 32-bit count would, and holds whole numbers exactly far past the
    // limit: 30,000 copies of 100,000 atoms give 3,000,000,000, over 2,147,483,647 and so refused.
    double atoms = 0;
    for (const Copy& copy : copies) {
        const EntrySelection& selection = copy.selection;
        if (selection.keys.empty()) {
            atoms += static_cast<double>(natom);
            continue;
        }
        std::vector<double>& counts = selection.by_asym ? by_asym : by_chain;
        if (counts.empty()) {
            // Filled on first use, so a later copy costs a walk over its keys, not over the atoms.
            // The size is never 0, so even a table without atoms is not counted again. 256 covers
            // every chain byte; asym keys may go higher and grow the table below.
            counts.assign(selection.by_asym ? 1 : 256, 0);
            for (size_t i = 0; i < natom; ++i) {
                const size_t key = selection.by_asym ? static_cast<size_t>(table.asym[i])
                                                     : static_cast<unsigned char>(table.chain[i]);
                if (key >= counts.size()) counts.resize(key + 1, 0);
                ++counts[key];
            }
        }
        // The lengths may differ: a key past the counts has no entries, and one past the keys is
        // not selected. With keys {0, 1, 1} and counts {5, 10} the copy adds 10.
        for (size_t key = 0; key < selection.keys.size() && key < counts.size(); ++key) {
            if (selection.keys[key] != 0) atoms += counts[key];
        }
    }
    return atoms;
}

// Copies that would write more atoms than an output numbers are refused
// before anything is written: the run would take hours to write what no
// reader tells apart.
void refuse_atoms_past_numbers(const AtomTable& table, const std::vector<Copy>& copies,
                               const std::string& name) {
    const double atoms = written_atoms(table, copies);
    if (atoms <= kMostWrittenAtoms) return;
    fail_run(name, "its " + std::to_string(copies.size()) + " copies would write " +
                       shortest(atoms) + " atoms, more than an output numbers (" +
                       std::to_string(static_cast<long long>(kMostWrittenAtoms)) +
                       "): ask for fewer copies");
}

std::optional<std::vector<Copy>> copies_of_source(const CliOptions& options,
                                                  const LoadedStructure& loaded,
                                                  const HeaderRecords* records,
                                                  const std::vector<Operator>* file_operators,
                                                  const std::string& name) {
    if (file_operators) return operator_file_copies(*file_operators, options.kind == 2);
    if (options.symmetry_given) return named_symmetry_copies(options.symmetry);
    // The sources above use nothing of the structure; those below are built from its records.
    if (!records) return std::nullopt;
    if (!options.assembly.empty()) return assembly_copies(*records, loaded, options.assembly, name);
    if (options.crystal) return crystal_copies(*records, loaded, name);
    if (options.around_given && !options.near.empty()) {
        std::string error;
        // A selection that gives no value fails with the error text; one that matches nothing
        // gives a mask without a 1 and gets its own message.
        std::optional<std::vector<char>> part = select_part(loaded.table, options.near, error);
        if (!part) fail_run(name, "--near " + in_quotes(options.near) + ": " + error);
        if (std::find(part->begin(), part->end(), 1) == part->end()) {
            fail_run(name, "--near " + in_quotes(options.near) +
                               " names no atom of it; name a chain, residue or residue "
                               "name it has");
        }
        // The mask lives only in this block, so the pointer must not outlast the call.
        return neighbour_copies(*records, loaded, options.around, name, &*part);
    }
    if (options.around_given) return neighbour_copies(*records, loaded, options.around, name);
    if (options.ncs) return ncs_copies(*records, name);
    return std::nullopt;
}

}  // namespace

// --list counts here although copies_of_source makes no copies for it.
bool uses_header(const CliOptions& options) {
    return !options.assembly.empty() || options.crystal || options.around > 0 ||
           options.around_given || options.ncs || options.list;
}

std::optional<std::vector<Copy>> choose_copies(const CliOptions& options,
                                               const LoadedStructure& loaded,
                                               const HeaderRecords* records,
                                               const std::vector<Operator>* file_operators,
                                               const std::string& name) {
    std::optional<std::vector<Copy>> copies =
        copies_of_source(options, loaded, records, file_operators, name);
    // The dialogue's output holds any count, its numbers past their columns
    // written as asterisks.
    if (copies && !options.classic) {
        // Too many copies from an operator file are reported against that file, not the structure.
        refuse_atoms_past_numbers(loaded.table, *copies, file_operators ? options.ops : name);
    }
    return copies;
}
