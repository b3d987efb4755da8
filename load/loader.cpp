#include "load/loader.hpp"

#include <algorithm>
#include <optional>
#include <utility>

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

// The forms a coordinate file is told apart by, from its first bytes.
enum class InputForm { pdb, mmcif, binary_cif };

// Whether the first line of `text` that is not blank or a comment opens an
// mmCIF file: "data_" in any case. One that opens with a loop or an item
// instead lacks its block header; no PDB record starts so, and the mmCIF
// reader says what is missing. Lines are those the line reader gives: cut
// at `longest` bytes, with carriage returns as line feeds where the file's
// lines end so. Unknown (none) while `text` holds no deciding line and
// more may follow.
std::optional<bool> opens_as_mmcif(std::string_view text, bool at_end, size_t longest,
                                   bool returns) {
    const char* ends = returns ? "\r\n" : "\n";
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(ends, at);
        if (end == std::string_view::npos) {
            if (!at_end && text.size() - at < longest) return std::nullopt;
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() >= longest) {
            line = line.substr(0, longest);
        } else if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        std::string_view start = line.substr(first);
        return starts_with_lower(start, "data_") || starts_with_lower(start, "loop_") ||
               start[0] == '_';
    }
    if (!at_end) return std::nullopt;
    return false;
}

// The input identified once, by its first bytes: BinaryCIF by its
// container's opening, else the text's line ends, then mmCIF by its first
// line; what was looked at is read again from memory, never from the file.
InputForm identify_input(InputBytes& input, size_t line_buffer) {
    if (starts_as_binary_cif(input)) return InputForm::binary_cif;
    const size_t longest = std::max(line_buffer, kShortestLineBuffer);
    decide_line_ends(input, longest);
    const bool returns = input.line_ends == LineEnds::returns;
    for (size_t window = size_t{1} << 12;; window *= 2) {
        const std::string_view text = first_text_bytes(input, window);
        if (std::optional<bool> mmcif =
                opens_as_mmcif(text, text.size() < window, longest, returns)) {
            return *mmcif ? InputForm::mmcif : InputForm::pdb;
        }
    }
}

}  // namespace

LoadedStructure load_structure(int fd, std::string_view name, const LoadOptions& given) {
    LoadOptions options = given;
    options.every_position = given.every_position && given.extras;
    LoadedStructure loaded;
    InputBytes input = open_input_bytes(fd, name);
    const InputForm form = identify_input(input, options.buffer_size);
    const bool mmcif = form != InputForm::pdb;  // BinaryCIF reads as its mmCIF form
    if (form == InputForm::binary_cif) {
        loaded = load_binary_cif(input, options);
    } else if (form == InputForm::mmcif) {
        loaded = load_mmcif_atoms(input, options);
    } else {
        LineReader reader = open_line_reader(std::move(input), options.buffer_size);
        loaded = load_pdb_records(reader, options);
    }
    if (options.every_position) loaded.other_positions = choose_positions(loaded.table, name);
    if (!mmcif && options.extras) assign_pieces(loaded.table);
    if (options.extras) give_ions_their_element(loaded.table);
    if (options.extras && mmcif) read_mmcif_bonds(loaded);
    if (options.extras && !mmcif) read_pdb_bonds(loaded);
    return loaded;
}

AtomTable load_atoms(int fd, std::string_view name, size_t buffer_size) {
    LoadOptions options;
    options.buffer_size = buffer_size;
    return load_structure(fd, name, options).table;
}
