/*
 * Reads the rows of three mmCIF categories into helices and strands, and writes such elements back
 * as loops that cover every copy. Reading finds each value by its item's name, so the columns may
 * come in any order, and a row whose first or last residue lacks a chain or a readable number is
 * dropped. Writing gathers a loop's rows as text first, so that a loop without rows is left out
 * altogether. The flags that choose what is written run over the helices first and then the
 * strands, in the order the two vectors hold them.
 */
#include "cif/secondary_categories.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>

#include "base/text.hpp"
#include "cif/mmcif_writer.hpp"
#include "cif/tokens.hpp"
#include "lines/segment_labels.hpp"

namespace {

// One row's values by item name.
struct RowOf {
    const CifRows& rows;
    size_t row;

    // The comparison is exact, so `item` must be in lower case as CifRows keeps its names. A
    // missing item, a null value and a row cut short all give nullptr; otherwise the pointer leads
    // into `rows` and holds only while that is unchanged.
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
    // Unlike value(), this is true for an item that is present but null in this row.
    bool has(std::string_view item) const {
        for (const std::string& name : rows.items) {
            if (name == item) return true;
        }
        return false;
    }
};

// The division rounds down, so an incomplete last row is not counted: 11 values under 4 items make
// 2 rows. Without items there is nothing to divide by.
size_t row_count(const CifRows& rows) {
    return rows.items.empty() ? 0 : rows.values.size() / rows.items.size();
}

// from_chars takes a minus sign but no plus, so one leading plus is removed first. The whole text
// must be the number: "+12" gives 12, while "12A", an empty text or a value beyond int gives
// nothing.
std::optional<int> number_of(const std::string* text) {
    if (!text) return std::nullopt;
    std::string_view t = *text;
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

// `end` is "beg" or "end"; PyMOL reads the author's items where the row has
// them all, else the label_ ones.
std::optional<NamedResidue> residue_of_row(const RowOf& row, const std::string& end, bool auth) {
    const std::string kind = auth ? "auth" : "label";
    // With `end` "beg" and `auth` set this looks up beg_auth_seq_id.
    std::optional<int> number = number_of(row.value(end + "_" + kind + "_seq_id"));
    const std::string* chain = row.value(end + "_" + kind + "_asym_id");
    if (!number || !chain) return std::nullopt;
    NamedResidue residue;
    residue.chain = *chain;
    residue.number = *number;
    residue.name = row.text(end + "_" + kind + "_comp_id");
    // Only the name falls back to the label_ item; a missing number or chain has already ended the
    // call.
    if (residue.name.empty()) residue.name = row.text(end + "_label_comp_id");
    const std::string icode = row.text("pdbx_" + end + "_pdb_ins_code");
    // A code of any other length leaves the residue's icode at its default.
    if (icode.size() == 1) residue.icode = icode[0];
    return residue;
}

// The choice is made once for the category, by the items it has and not their values. A row whose
// author's number is null is therefore dropped, not read by its label_ items. Row 0 need not
// exist, since has() looks at the names alone.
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
        // A missing class becomes 0 and a missing length -1, which the writer turns back into "?".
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
            if (pair.text("sheet_id") != strand.sheet || pair.text("range_id_2") != strand.id) {
                continue;
            }
            const std::string sense = pair.text("sense");
            if (starts_with_lower(sense, "para")) strand.sense = 1;
            if (starts_with_lower(sense, "anti")) strand.sense = -1;
        }
        secondary.strands.push_back(std::move(strand));
    }
}

std::string value_or_unknown(const std::string& text) {
    return text.empty() ? "?" : cif_value(text);
}

// A residue's items: label_comp_id, label_asym_id, label_seq_id, ins_code
// (the label ones unknown but the name), then the author's comp_id,
// asym_id and seq_id come apart: see put_ends.
std::string label_items(const NamedResidue& residue) {
    return value_or_unknown(residue.name) + " ? ? " +
           (residue.icode == ' ' ? std::string("?") : cif_value(std::string(1, residue.icode)));
}

// The chain as the atom rows name it: a blank one unknown, as there.
std::string auth_items(const NamedResidue& residue, int copy) {
    // An empty chain is passed on as a blank, and the test for "?" is made on the copy's name, not
    // on the chain itself.
    const std::string chain = mmcif_copy_chain(residue.chain.empty() ? " " : residue.chain, copy);
    return value_or_unknown(residue.name) + " " +
           (trimmed(chain).empty() ? std::string("?") : cif_value(chain)) + " " +
           std::to_string(residue.number);
}

// beg_label_*, pdbx_beg_PDB_ins_code, end_label_*, pdbx_end_PDB_ins_code,
// beg_auth_*, end_auth_*.
std::string ends(const NamedResidue& first, const NamedResidue& last, int copy) {
    return label_items(first) + " " + label_items(last) + " " + auth_items(first, copy) + " " +
           auth_items(last, copy);
}

// This order must stay that of the values ends() writes: four for each label part, then three for
// each author's part, 14 in all. A change to one without the other would shift the columns.
constexpr std::string_view kResidueItems[] = {
    "beg_label_comp_id", "beg_label_asym_id", "beg_label_seq_id", "pdbx_beg_PDB_ins_code",
    "end_label_comp_id", "end_label_asym_id", "end_label_seq_id", "pdbx_end_PDB_ins_code",
    "beg_auth_comp_id",  "beg_auth_asym_id",  "beg_auth_seq_id",  "end_auth_comp_id",
    "end_auth_asym_id",  "end_auth_seq_id"};

// `category` ends with its dot, as the item names are appended directly. Each row must give its
// values in the same order: those of `before`, the residue items, those of `after`.
std::string loop_head(std::string_view category, std::initializer_list<std::string_view> before,
                      std::initializer_list<std::string_view> after) {
    std::string head = "loop_\n";
    auto add = [&](std::string_view item) {
        head += category;
        head += item;
        head += '\n';
    };
    for (std::string_view item : before) add(item);
    for (std::string_view item : kResidueItems) add(item);
    for (std::string_view item : after) add(item);
    return head;
}

// Copies are numbered from 1, so index 0 is copy 1; the limit keeps the cast within int.
int copy_number(size_t c) {
    return static_cast<int>(std::min<size_t>(c + 1, INT_MAX));
}

}  // namespace

// The dot that ends each prefix keeps longer category names apart: "_struct_conf_type.id" does not
// match "_struct_conf.".
int secondary_category_of(std::string_view tag) {
    for (size_t k = 0; k < kSecondaryCategories.size(); ++k) {
        if (starts_with_lower(tag, kSecondaryCategories[k])) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

// The array must be in the order of kSecondaryCategories. The third category makes no elements of
// its own and only gives the strands their sense.
SecondaryStructure secondary_structure_of(const std::array<CifRows, 3>& categories) {
    SecondaryStructure secondary;
    take_helices(categories[0], secondary);
    take_strands(categories[1], categories[2], secondary);
    return secondary;
}

// Each written[c] needs a flag for every helix and every strand, as it is indexed without a check.
void write_secondary_categories(OutputBuffer& output, const SecondaryStructure& secondary,
                                const std::vector<std::vector<char>>& written) {
    const size_t helices = secondary.helices.size();
    std::string text;
    for (size_t c = 0; c < written.size(); ++c) {
        for (size_t h = 0; h < helices; ++h) {
            if (!written[c][h]) continue;
            const Helix& helix = secondary.helices[h];
            // The number counts all helices, not just the written ones, so a helix without an id
            // has the same base name in each copy: the third is HELX_P3 before copy_name.
            const std::string id = helix.id.empty() ? "HELX_P" + std::to_string(h + 1) : helix.id;
            text += cif_value(helix.type) + " " + cif_value(copy_name(id, copy_number(c))) + " " +
                    value_or_unknown(helix.helix_id) + " " +
                    ends(helix.first, helix.last, copy_number(c)) + " " +
                    (helix.helix_class > 0 ? std::to_string(helix.helix_class) : "?") + " " +
                    (helix.length >= 0 ? std::to_string(helix.length) : "?") + "\n";
        }
    }
    if (!text.empty()) {
        put_output_text(output,
                        loop_head("_struct_conf.", {"conf_type_id", "id", "pdbx_PDB_helix_id"},
                                  {"pdbx_PDB_helix_class", "pdbx_PDB_helix_length"}) +
                            text + "#\n");
    }
    text.clear();
    std::string order;
    for (size_t c = 0; c < written.size(); ++c) {
        for (size_t s = 0; s < secondary.strands.size(); ++s) {
            if (!written[c][helices + s]) continue;
            const Strand& strand = secondary.strands[s];
            const std::string sheet = cif_value(copy_name(strand.sheet, copy_number(c)));
            text += sheet + " " + value_or_unknown(strand.id) + " " +
                    ends(strand.first, strand.last, copy_number(c)) + "\n";
            // The sense to the strand before it in its sheet.
            const auto before = std::find_if(
                secondary.strands.rbegin() + static_cast<long>(secondary.strands.size() - s),
                secondary.strands.rend(),
                [&](const Strand& other) { return other.sheet == strand.sheet; });
            // The strand's range row is already in `text` here, so only its order row is left out.
            if (strand.sense == 0 || before == secondary.strands.rend()) continue;
            order += sheet + " " + value_or_unknown(before->id) + " " +
                     value_or_unknown(strand.id) + " " +
                     (strand.sense > 0 ? "parallel" : "anti-parallel") + "\n";
        }
    }
    if (!text.empty()) {
        put_output_text(output,
                        loop_head("_struct_sheet_range.", {"sheet_id", "id"}, {}) + text + "#\n");
    }
    if (!order.empty()) {
        put_output_text(output,
                        "loop_\n_struct_sheet_order.sheet_id\n"
                        "_struct_sheet_order.range_id_1\n_struct_sheet_order.range_id_2\n"
                        "_struct_sheet_order.sense\n" +
                            order + "#\n");
    }
}
