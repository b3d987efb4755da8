/*
 * Turns the command's options into a list of copies. uses_header tells the caller whether to read
 * the structure's header records, and choose_copies takes them as a pointer that is null when they
 * were not read. The first source that matches wins, in the order of the tests, and no match means
 * a plain run without operators.
 */
#include "cli/copy_sources.hpp"

#include <algorithm>

#include "base/fail.hpp"
#include "copies/named_symmetry.hpp"
#include "copies/part_selection.hpp"

bool uses_header(const CliOptions& options) {
    return !options.assembly.empty() || options.crystal || options.around > 0 ||
           options.around_given || options.ncs || options.list;
}

std::optional<std::vector<Copy>> choose_copies(const CliOptions& options,
                                               const LoadedStructure& loaded,
                                               const HeaderRecords* records,
                                               const std::vector<Operator>* file_operators,
                                               const std::string& name) {
    if (file_operators) return operator_file_copies(*file_operators, options.kind == 2);
    if (options.symmetry_given) return named_symmetry_copies(options.symmetry);
    // The two sources above need no records, while the ones below dereference them, so this test
    // has to stand between.
    if (!records) return std::nullopt;
    if (!options.assembly.empty()) return assembly_copies(*records, loaded, options.assembly, name);
    if (options.crystal) return crystal_copies(*records, loaded, name);
    if (options.around_given && !options.near.empty()) {
        std::string error;
        std::optional<std::vector<char>> part = select_part(loaded.table, options.near, error);
        if (!part) fail_run(name, "--near " + in_quotes(options.near) + ": " + error);
        // The part holds a flag for each atom, and a well-formed name may still match none.
        if (std::find(part->begin(), part->end(), 1) == part->end()) {
            fail_run(name, "--near " + in_quotes(options.near) +
                               " names no atom of it; name a chain, residue or residue "
                               "name it has");
        }
        return neighbour_copies(*records, loaded, options.around, name, &*part);
    }
    if (options.around_given) return neighbour_copies(*records, loaded, options.around, name);
    if (options.ncs) return ncs_copies(*records, name);
    return std::nullopt;
}
