#include "load/loader.hpp"

#include "base/text.hpp"
#include "bonds/bond_records.hpp"
#include "cif/bcif/container.hpp"
#include "cif/bcif/reader.hpp"
#include "cif/mmcif_reader.hpp"
#include "coords/alternates.hpp"
#include "coords/pieces.hpp"
#include "coords/residue_kinds.hpp"
#include "io/line_reader.hpp"
#include "pdb/pdb_reader.hpp"

namespace {

// An mmCIF file opens, after blank and comment lines, with its first data
// block: "data_" in any case. One that opens with a loop or an item instead
// lacks its block header; no PDB record starts so, and the mmCIF reader
// says what is missing.
bool starts_as_mmcif(LineReader& reader) {
    std::string_view line;
    while (next_line(reader, line)) {
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        std::string_view start = line.substr(first);
        return starts_with_lower(start, "data_") || starts_with_lower(start, "loop_") ||
               start[0] == '_';
    }
    return false;
}

}  // namespace

LoadedStructure load_structure(int fd, std::string_view name, const LoadOptions& given) {
    LoadOptions options = given;
    options.every_position = given.every_position && given.extras;
    LoadedStructure loaded;
    bool mmcif = true;  // BinaryCIF reads as its mmCIF form
    if (starts_as_binary_cif(fd, name)) {
        loaded = load_binary_cif(fd, name, options);
    } else {
        LineReader reader = open_line_reader(fd, name, options.buffer_size);
        mmcif = starts_as_mmcif(reader);
        rewind_lines(reader);
        if (mmcif) {
            loaded = load_mmcif_atoms(reader.input, options);
        } else {
            loaded = load_pdb_records(reader, options);
        }
    }
    if (options.every_position) loaded.other_positions = choose_positions(loaded.table, name);
    if (!mmcif && options.extras) assign_pieces(loaded.table);
    if (options.extras) give_ions_their_element(loaded.table);
    if (options.extras && mmcif) read_mmcif_bonds(loaded, name);
    if (options.extras && !mmcif) read_pdb_bonds(loaded);
    return loaded;
}

AtomTable load_atoms(int fd, std::string_view name, size_t buffer_size) {
    LoadOptions options;
    options.buffer_size = buffer_size;
    return load_structure(fd, name, options).table;
}
