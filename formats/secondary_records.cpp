/*
 * Reads helices and strands into a SecondaryStructure, either from the fixed columns of PDB
 * records or from the rows of three mmCIF categories. PDB lines come one at a time:
 * is_secondary_record picks them out and read_secondary_record appends the element. The mmCIF rows
 * are collected beforehand and converted in one call, since the sense of a strand is in another
 * category than its residues. On both paths an element is dropped unless both its end residues can
 * be read.
 */
#include "formats/secondary_records.hpp"

#include <charconv>
#include <optional>

#include "base/text.hpp"
#include "formats/fields.hpp"

namespace {

// The buffer starts as w blanks, so columns that the read leaves alone are trimmed away and a
// blank field comes out empty.
std::string text_field(std::string_view line, int first_col, int w) {
    std::string text(static_cast<size_t>(w), ' ');
    read_text_field(line, first_col, w, text.data());
    return std::string(trimmed(text));
}

// A residue at columns: name (3), chain (1), number (4), insertion code (1).
std::optional<NamedResidue> residue_at(std::string_view line, int name, int chain, int number) {
    std::optional<int> value = read_int_field(line, number, 4);
    // A blank number field is refused whatever the integer reader makes of it, so that it cannot
    // pass for a residue number.
    if (!value || text_field(line, number, 4).empty()) return std::nullopt;
    NamedResidue residue;
    residue.name = text_field(line, name, 3);
    char c = ' ';
    read_text_field(line, chain, 1, &c);
    // The chain is kept as one character even when blank: " ", not an empty string.
    residue.chain = std::string(1, c);
    residue.number = *value;
    // The insertion code is the column after the four of the number: 26 for a number at 22.
    read_text_field(line, number + 4, 1, &residue.icode);
    return residue;
}

// HELIX:  8-10 serial, 12-14 helix id, 16-18 first residue, 20 its chain,
// 22-25 its number, 26 its insertion code, 28-38 the last alike, 39-40
// class, 41-70 comment, 72-76 length.
void read_helix(std::string_view line, SecondaryStructure& secondary) {
    std::optional<NamedResidue> first = residue_at(line, 16, 20, 22);
    std::optional<NamedResidue> last = residue_at(line, 28, 32, 34);
    if (!first || !last) return;
    Helix helix;
    helix.helix_id = text_field(line, 12, 3);
    helix.first = *first;
    helix.last = *last;
    helix.helix_class = read_int_field(line, 39, 2).value_or(0);
    // A blank length leaves the default of Helix, while one that does not parse becomes -1, which
    // the writers take as not given.
    if (!text_field(line, 72, 5).empty()) helix.length = read_int_field(line, 72, 5).value_or(-1);
    secondary.helices.push_back(std::move(helix));
}

// SHEET:  8-10 strand, 12-14 sheet id, 15-16 strands, 18-20 first residue,
// 22 its chain, 23-26 its number, 27 its insertion code, 29-38 the last
// alike, 39-40 sense (the registration after it is not kept).
void read_strand(std::string_view line, SecondaryStructure& secondary) {
    std::optional<NamedResidue> first = residue_at(line, 18, 22, 23);
    std::optional<NamedResidue> last = residue_at(line, 29, 33, 34);
    if (!first || !last) return;
    Strand strand;
    strand.id = text_field(line, 8, 3);
    strand.sheet = text_field(line, 12, 3);
    strand.first = *first;
    strand.last = *last;
    const int sense = read_int_field(line, 39, 2).value_or(0);
    // Only the sign is kept: 1 parallel, -1 anti-parallel, 0 for a first strand or a field that
    // cannot be read.
    strand.sense = sense > 0 ? 1 : sense < 0 ? -1 : 0;
    secondary.strands.push_back(std::move(strand));
}

// One row's values by item name.
struct RowOf {
    // A reference, so the rows must outlive this view and the pointers that value() returns.
    const CifRows& rows;
    size_t row;

    // Values lie row after row in one vector: with 5 items, item 3 of row 2 is at 2 * 5 + 3 = 13.
    // An item that is not there, a null value and a place past the end all give nullptr. Names are
    // compared exactly, and the callers ask in lower case.
    const std::string* value(std::string_view item) const {
        for (size_t k = 0; k < rows.items.size(); ++k) {
            if (rows.items[k] != item) continue;
            const size_t at = row * rows.items.size() + k;
            if (at >= rows.values.size() || rows.null[at]) return nullptr;
            return &rows.values[at];
        }
        return nullptr;
    }
    std::string text(std::string_view item) const {
        const std::string* v = value(item);
        return v ? *v : std::string();
    }
    // Tells whether the column exists, even if its value in this row is null.
    bool has(std::string_view item) const {
        for (const std::string& name : rows.items) {
            if (name == item) return true;
        }
        return false;
    }
};

size_t row_count(const CifRows& rows) {
    // The division drops an incomplete last row: 12 values under 5 items are 2 rows. Without items
    // there is nothing to divide by, hence the test.
    return rows.items.empty() ? 0 : rows.values.size() / rows.items.size();
}

std::optional<int> number_of(const std::string* text) {
    if (!text) return std::nullopt;
    std::string_view t = *text;
    // from_chars takes a minus sign but no plus, so a leading + is removed first.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole text has to be the number: "12A", an empty text and a value too large for int are
    // all refused.
    if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

// `end` is "beg" or "end"; PyMOL reads the author's items where the row has
// them all, else the label_ ones.
std::optional<NamedResidue> residue_of_row(const RowOf& row, const std::string& end, bool auth) {
    const std::string kind = auth ? "auth" : "label";
    // Builds item names from the two parts, such as beg_auth_seq_id or end_label_seq_id. A null
    // number or chain gives no residue; there is no second try with the other kind.
    std::optional<int> number = number_of(row.value(end + "_" + kind + "_seq_id"));
    const std::string* chain = row.value(end + "_" + kind + "_asym_id");
    if (!number || !chain) return std::nullopt;
    NamedResidue residue;
    residue.chain = *chain;
    residue.number = *number;
    residue.name = row.text(end + "_" + kind + "_comp_id");
    // The name is not needed to find the residue, so a missing one falls back to the label item
    // and may stay empty.
    if (residue.name.empty()) residue.name = row.text(end + "_label_comp_id");
    const std::string icode = row.text("pdbx_" + end + "_pdb_ins_code");
    // The insertion code is a single character here; a longer text is ignored and the default
    // stays.
    if (icode.size() == 1) residue.icode = icode[0];
    return residue;
}

// Decided once for the whole loop from its columns, so row 0 need not exist. All four author items
// are required, which keeps both ends of an element in the same numbering.
bool uses_auth(const CifRows& rows) {
    const RowOf row{rows, 0};
    return row.has("beg_auth_asym_id") && row.has("beg_auth_seq_id") &&
           row.has("end_auth_asym_id") && row.has("end_auth_seq_id");
}

void take_helices(const CifRows& rows, SecondaryStructure& secondary) {
    const bool auth = uses_auth(rows);
    for (size_t r = 0; r < row_count(rows); ++r) {
        const RowOf row{rows, r};
        Helix helix;
        helix.type = row.text("conf_type_id");
        // Turns and strands (TURN_P, STRN) are no helices.
        if (!starts_with_lower(helix.type, "helx")) continue;
        std::optional<NamedResidue> first = residue_of_row(row, "beg", auth);
        std::optional<NamedResidue> last = residue_of_row(row, "end", auth);
        if (!first || !last) continue;
        helix.id = row.text("id");
        helix.helix_id = row.text("pdbx_pdb_helix_id");
        helix.first = *first;
        helix.last = *last;
        // An unknown class becomes 0 and an unknown length -1, as for PDB records.
        helix.helix_class = number_of(row.value("pdbx_pdb_helix_class")).value_or(0);
        helix.length = number_of(row.value("pdbx_pdb_helix_length")).value_or(-1);
        secondary.helices.push_back(std::move(helix));
    }
}

void take_strands(const CifRows& rows, const CifRows& order, SecondaryStructure& secondary) {
    const bool auth = uses_auth(rows);
    for (size_t r = 0; r < row_count(rows); ++r) {
        const RowOf row{rows, r};
        std::optional<NamedResidue> first = residue_of_row(row, "beg", auth);
        std::optional<NamedResidue> last = residue_of_row(row, "end", auth);
        if (!first || !last) continue;
        Strand strand;
        strand.sheet = row.text("sheet_id");
        strand.id = row.text("id");
        strand.first = *first;
        strand.last = *last;
        // The sense is given for the pair that the strand ends.
        for (size_t o = 0; o < row_count(order); ++o) {
            const RowOf pair{order, o};
            // A pair belongs to the strand that is its second range, within the same sheet, since
            // range ids may repeat from sheet to sheet. A strand without a pair, such as the first
            // of a sheet, keeps the default sense.
            if (pair.text("sheet_id") != strand.sheet || pair.text("range_id_2") != strand.id) {
                continue;
            }
            const std::string sense = pair.text("sense");
            // The search goes on after a match, so the last pair with a sense known here decides.
            // Other texts change nothing.
            if (starts_with_lower(sense, "para")) strand.sense = 1;
            if (starts_with_lower(sense, "anti")) strand.sense = -1;
        }
        secondary.strands.push_back(std::move(strand));
    }
}

}  // namespace

bool is_secondary_record(std::string_view line) {
    // The blank in column 6 is part of the match. substr shortens its result on a short line
    // instead of throwing, so such a line simply does not compare equal.
    return line.substr(0, 6) == "HELIX " || line.substr(0, 6) == "SHEET ";
}

void read_secondary_record(std::string_view line, SecondaryStructure& secondary) {
    // Whatever is not HELIX is read as a strand, so the line must have passed is_secondary_record.
    if (line.substr(0, 5) == "HELIX") {
        read_helix(line, secondary);
    } else {
        read_strand(line, secondary);
    }
}

int secondary_category_of(std::string_view tag) {
    for (size_t k = 0; k < kSecondaryCategories.size(); ++k) {
        // A prefix match, so a full tag with its item name finds its category; the first match
        // wins, and -1 means none.
        if (starts_with_lower(tag, kSecondaryCategories[k])) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

// Expects the helix rows at 0, the strand ranges at 1 and the sheet order at 2. Empty rows for any
// of them are fine: they yield no elements, or strands without a sense.
SecondaryStructure secondary_structure_of(const std::array<CifRows, 3>& categories) {
    SecondaryStructure secondary;
    take_helices(categories[0], secondary);
    take_strands(categories[1], categories[2], secondary);
    return secondary;
}
