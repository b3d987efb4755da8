// The rows of an mmCIF _atom_site loop made into atom table entries, each
// the way the row's PDB-format rendering by the field's standard converter
// would read: whatever reads the rows (the grammar, the fast loop reader,
// one stretch of rows among several) hands each complete row here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cif/atom_site.hpp"
#include "cif/cell.hpp"
#include "coords/atom_table.hpp"

// A value as a row holds it: its text without quotes or text-field marks,
// whether it was the unquoted null "?" or ".", and its line.
struct RowValue {
    std::string_view text;
    bool null = false;
    long long line = 0;
    // Where the reader holds the decimal `text` writes as a number (BinaryCIF's
    // decimals), that decimal's double and its decimals; else -1.
    double number = 0;
    int number_decimals = -1;
};
using RowValues = std::array<RowValue, kItems>;

// A value from its token as the file writes it (quotes, text-field marks).
inline RowValue value_of_token(std::string_view raw, long long line) {
    RowValue value;
    value.line = line;
    value.null = raw.size() == 1 && (raw[0] == '?' || raw[0] == '.');
    if (raw.size() >= 2 && (raw[0] == '\'' || raw[0] == '"')) {
        raw = raw.substr(1, raw.size() - 2);
    } else if (!raw.empty() && raw[0] == ';') {
        // The field runs from its opening mark to the closing one at the
        // start of a line; the line end before that mark is not text.
        raw.remove_prefix(1);
        if (!raw.empty() && raw.back() == ';') raw.remove_suffix(1);
        if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    }
    value.text = raw;
    return value;
}

// What rows are read into. Rows may be read in stretches, each into an
// AtomRows of its own, and joined in file order by join_atom_rows.
struct AtomRows {
    std::string name;  // the file, as the reports show it
    // RowValue::line is a row number (BinaryCIF has no lines), and the
    // reports say so.
    bool numbered_by_row = false;
    AtomTable table;
    size_t capacity = 0;
    // Where a stretch's entries go into one table that all stretches share:
    // from entry `shared_first` of `shared` on, `shared_room` of them; the
    // ones past that room go to `table`. Without `shared`, all go there.
    AtomTable* shared = nullptr;
    size_t shared_first = 0;
    size_t shared_room = 0;
    size_t shared_count = 0;
    long long atom_records = 0;
    std::array<bool, kItems> has{};  // the loop has the item
    // Every alternate position is kept, not only blank and A (with extras).
    bool every_position = false;
    // Entities that are not polymers; set before the first row.
    const std::vector<std::string>* ligand_entities = nullptr;

    // Models of the kept rows: the first, and whether another one came.
    int first_model = 0;
    bool models = false;
    // label_asym_id values in order of first appearance; table.asym
    // indexes them.
    std::vector<std::string> asym_names;
    std::unordered_map<std::string, int> asym_index;
    int last_asym = -1;

    // The residue of the row before and its record name: the PDB rendering
    // takes a residue's record name from its first row.
    std::string last_residue;
    bool last_residue_het = false;
    std::string key;  // of the row being taken
    // The type_symbol of the row before, and its one-letter element or 0.
    std::string last_symbol;
    bool symbol_known = false;
    char symbol_letter = 0;
    bool any_row = false;
    // The stretch's first residue, as far as it runs from the first row:
    // an earlier stretch ending in the same residue decides its record name.
    std::string first_residue;
    bool first_residue_het = false;
    bool first_residue_blank_chain = false;
    int first_residue_entries = 0;   // kept entries made in it
    bool first_residue_open = true;  // every row so far belongs to it
};

// The loop's items are known: a loop without coordinates ends the run.
void require_coordinates(const AtomRows& rows);

// One complete row: an entry when its alternate location is kept. A value
// the PDB format cannot hold ends the run with a report naming the line.
void take_row(AtomRows& rows, const RowValues& values);

// Puts the stretches' rows, in file order, into `parts[0]`, as one reader
// of all rows would have made them; the other parts are emptied. Where the
// parts filled a table they share, it becomes parts[0]'s, the entries
// moved together.
void join_atom_rows(std::vector<AtomRows>& parts);

// The end of a CIF load, text or BinaryCIF: the rows' table and counts
// moved into `loaded` and the table fitted; the cell kept where the run
// uses it.
void finish_cif_load(LoadedStructure& loaded, AtomRows& rows, const MmcifCell& cell,
                     bool keep_cell);

// A CIF number: sign, digits with at most one point, an optional exponent,
// an optional standard uncertainty in parentheses, which is dropped.
std::optional<double> cif_number(std::string_view text);

// An entity's type makes its rows HETATM records unless it is a polymer.
bool is_ligand_entity_type(std::string_view type);
