/*
 * Turns the helices and strands of a structure into text, as fixed-column PDB records or as mmCIF
 * loops. secondary_of_copies runs first: it looks up the table entries of the residues at both
 * ends of each element and fills one row of flags per copy. Both writers index those flags alike,
 * helices first and strands after them, so they need the same SecondaryStructure in the same
 * order. The PDB writer merges the flags of the copies into one set of records, while the mmCIF
 * writer adds rows copy by copy.
 */
#include "formats/secondary_lines.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "base/text.hpp"
#include "formats/fields.hpp"
#include "formats/mmcif_writer.hpp"
#include "formats/segment_labels.hpp"

namespace {

using ResidueKey = std::tuple<std::string, int, char>;

// Chain, number and insertion code identify a residue. Its name is left out, so an element that
// names the residue differently from the table still finds its entries.
ResidueKey key_of(const NamedResidue& residue) {
    return {residue.chain, residue.number, residue.icode};
}

// The entries of the first occurrence of each residue that an element
// names, found in one pass over the first model.
std::map<ResidueKey, std::pair<size_t, size_t>> named_residues(
    const AtomTable& table, size_t end, const SecondaryStructure& secondary) {
    // Holds every residue asked for from the start, with SIZE_MAX as both bounds until an entry
    // turns up. A later lookup of an element's end therefore finds a key, and an absent residue is
    // an empty range.
    std::map<ResidueKey, std::pair<size_t, size_t>> found;
    std::unordered_set<int> numbers;
    auto want = [&](const NamedResidue& residue) {
        numbers.insert(residue.number);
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
    for (size_t i = 0; i < end; ++i) {
        // Compares the integer first, so that a key with its chain string is built only for
        // entries whose number some element names.
        if (numbers.count(table.residue_number[i]) == 0) continue;
        auto at = found.find({chain_of(table, i), table.residue_number[i], table.icode[i]});
        if (at == found.end()) continue;
        auto& [first, last] = at->second;
        // The range is half-open and grows only while entries follow one another. Entries 10 to 17
        // give {10, 18}; a later entry 40 with the same key finds last at 18 and is left out.
        if (first == SIZE_MAX) {
            first = i;
            last = i + 1;
        } else if (last == i) {
            last = i + 1;
        }
    }
    return found;
}

// Right-adjusted in w columns, its first w characters where longer.
void put_right(char* out, std::string_view text, size_t w) {
    // Keeps the copy inside its field: "A100" in 3 columns becomes "A10". A shorter text leaves
    // what the line already holds to its left, so the line must be blanked beforehand.
    if (text.size() > w) text = text.substr(0, w);
    if (!text.empty()) std::memcpy(out + (w - text.size()), text.data(), text.size());
}

// A residue at columns: name (3), chain (1), number (4), insertion code.
void put_residue(char* line, const NamedResidue& residue, int name, int chain, int number) {
    // Columns count from 1 and the buffer from 0, hence the - 1. The insertion code follows the
    // four columns of the number: with number at 22 it goes to line[25], which is column 26.
    put_right(line + name - 1, residue.name, 3);
    line[chain - 1] = residue.chain.empty() ? ' ' : residue.chain[0];
    format_int_field(residue.number, 4, line + number - 1);
    line[number + 3] = residue.icode;
}

// The newline takes the place of the first trailing blank, or goes to line[length] if there is
// none, so the buffer needs one byte more than length. The line is changed in place and has to be
// filled afresh for the next record.
void put_line(OutputBuffer& output, char* line, size_t length) {
    while (length > 0 && line[length - 1] == ' ') --length;
    line[length] = '\n';
    std::memcpy(reserve_output(output, length + 1), line, length + 1);
}

bool written_by_any(const std::vector<std::vector<char>>& written, size_t k) {
    return std::any_of(written.begin(), written.end(),
                       [&](const std::vector<char>& copy) { return copy[k] != 0; });
}

// An empty value would vanish from its row and shift those after it to the wrong items, so it
// becomes a bare ?, the mmCIF mark for an unknown value.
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
    // An empty chain and a blank one are handed on alike, as one blank.
    const std::string chain = mmcif_copy_chain(residue.chain.empty() ? " " : residue.chain, copy);
    return value_or_unknown(residue.name) + " " +
           (trimmed(chain).empty() ? std::string("?") : cif_value(chain)) + " " +
           std::to_string(residue.number);
}

// beg_label_*, pdbx_beg_PDB_ins_code, end_label_*, pdbx_end_PDB_ins_code,
// beg_auth_*, end_auth_*.
std::string ends(const NamedResidue& first, const NamedResidue& last, int copy) {
    // Gives 4 + 4 + 3 + 3 = 14 values in the order of kResidueItems. Loop values belong to items
    // by position alone, so a change to one needs the same change to the other.
    return label_items(first) + " " + label_items(last) + " " + auth_items(first, copy) + " " +
           auth_items(last, copy);
}

constexpr std::string_view kResidueItems[] = {
    "beg_label_comp_id", "beg_label_asym_id", "beg_label_seq_id", "pdbx_beg_PDB_ins_code",
    "end_label_comp_id", "end_label_asym_id", "end_label_seq_id", "pdbx_end_PDB_ins_code",
    "beg_auth_comp_id",  "beg_auth_asym_id",  "beg_auth_seq_id",  "end_auth_comp_id",
    "end_auth_asym_id",  "end_auth_seq_id"};

// The items in before and after must match the values that the caller writes around those of
// ends(): a _struct_conf row has 3 + 14 + 2 = 19 values under as many items.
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

// Copies are numbered from 1, their index from 0. The cap comes before the cast, so that a large
// index cannot overflow an int.
int copy_number(size_t c) {
    return static_cast<int>(std::min<size_t>(c + 1, INT_MAX));
}

}  // namespace

std::vector<std::vector<char>> secondary_of_copies(
    const AtomTable& table, size_t end, const SecondaryStructure& secondary,
    const std::vector<const EntrySelection*>& selections) {
    const size_t count = secondary.helices.size() + secondary.strands.size();
    std::vector<std::vector<char>> written(selections.size(), std::vector<char>(count, 0));
    if (count == 0) return written;
    const auto residues = named_residues(table, end, secondary);
    // Used for a null selection: its keys are empty, which selects every entry.
    static const EntrySelection everything;
    for (size_t c = 0; c < selections.size(); ++c) {
        const EntrySelection& selection = selections[c] ? *selections[c] : everything;
        auto holds = [&](const NamedResidue& residue) {
            // named_residues has entered both ends of every element, so at() finds the key. One
            // written entry is enough for the residue to count; a residue absent from the table
            // has no entries and gives false.
            const auto& [first, last] = residues.at(key_of(residue));
            for (size_t i = first; i < last && first != SIZE_MAX; ++i) {
                if (writes_entry(selection, table, i)) return true;
            }
            return false;
        };
        size_t k = 0;
        for (const Helix& helix : secondary.helices) {
            // k advances whether or not the element is held, so strands start at index
            // helices.size(): after 2 helices the first strand has flag 2.
            written[c][k++] = holds(helix.first) && holds(helix.last);
        }
        for (const Strand& strand : secondary.strands) {
            written[c][k++] = holds(strand.first) && holds(strand.last);
        }
    }
    return written;
}

void write_helix_sheet_records(OutputBuffer& output, const SecondaryStructure& secondary,
                               const std::vector<std::vector<char>>& written) {
    // 80 columns and the newline that put_line adds.
    char line[81];
    int serial = 0;
    size_t k = 0;
    for (const Helix& helix : secondary.helices) {
        // k moves on for skipped elements too, to stay in step with the flags, whereas serial
        // counts only the records written: if the first of 3 helices is skipped, the others get 1
        // and 2.
        if (!written_by_any(written, k++)) continue;
        // HELIX:  8-10 serial, 12-14 id, 16-26 first residue, 28-38 last,
        // 39-40 class, 72-76 length.
        std::memset(line, ' ', 80);
        std::memcpy(line, "HELIX ", 6);
        format_int_field(++serial, 3, line + 7);
        put_right(line + 11, helix.helix_id.empty() ? std::to_string(serial) : helix.helix_id, 3);
        put_residue(line, helix.first, 16, 20, 22);
        put_residue(line, helix.last, 28, 32, 34);
        // A class of 0 and a length of -1 mean that none was given; their columns stay blank.
        if (helix.helix_class > 0) format_int_field(helix.helix_class, 2, line + 38);
        if (helix.length >= 0) format_int_field(helix.length, 5, line + 71);
        put_line(output, line, 80);
    }
    for (size_t s = 0; s < secondary.strands.size(); ++s) {
        const Strand& strand = secondary.strands[s];
        if (!written_by_any(written, k++)) continue;
        // SHEET:  8-10 strand, 12-14 sheet, 15-16 its strands, 18-27 first
        // residue, 29-38 last, 39-40 sense.
        const long long strands =
            std::count_if(secondary.strands.begin(), secondary.strands.end(),
                          [&](const Strand& other) { return other.sheet == strand.sheet; });
        std::memset(line, ' ', 80);
        std::memcpy(line, "SHEET ", 6);
        put_right(line + 7, strand.id, 3);
        put_right(line + 11, strand.sheet, 3);
        // The count covers the sheet's strands in the whole structure, whether written or not, and
        // is capped at 99 to fit its two columns.
        format_int_field(static_cast<int>(std::min<long long>(strands, 99)), 2, line + 14);
        put_residue(line, strand.first, 18, 22, 23);
        put_residue(line, strand.last, 29, 33, 34);
        format_int_field(strand.sense, 2, line + 38);
        put_line(output, line, 40);
    }
}

void write_secondary_categories(OutputBuffer& output, const SecondaryStructure& secondary,
                                const std::vector<std::vector<char>>& written) {
    const size_t helices = secondary.helices.size();
    std::string text;
    for (size_t c = 0; c < written.size(); ++c) {
        for (size_t h = 0; h < helices; ++h) {
            if (!written[c][h]) continue;
            const Helix& helix = secondary.helices[h];
            // The made-up id follows the helix's place in the structure, not the rows written: the
            // second helix is HELX_P2 even where the first is skipped. copy_name then tells the
            // copies apart.
            const std::string id = helix.id.empty() ? "HELX_P" + std::to_string(h + 1) : helix.id;
            text += cif_value(helix.type) + " " + cif_value(copy_name(id, copy_number(c))) + " " +
                    value_or_unknown(helix.helix_id) + " " +
                    ends(helix.first, helix.last, copy_number(c)) + " " +
                    (helix.helix_class > 0 ? std::to_string(helix.helix_class) : "?") + " " +
                    (helix.length >= 0 ? std::to_string(helix.length) : "?") + "\n";
        }
    }
    // A loop needs at least one row of values, so the head is written only when some copy has a
    // helix.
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
            // Both loops use this same sheet id, which ties an order row to its ranges.
            const std::string sheet = cif_value(copy_name(strand.sheet, copy_number(c)));
            text += sheet + " " + value_or_unknown(strand.id) + " " +
                    ends(strand.first, strand.last, copy_number(c)) + "\n";
            // The sense to the strand before it in its sheet.
            const auto before = std::find_if(
                secondary.strands.rbegin() + static_cast<long>(secondary.strands.size() - s),
                secondary.strands.rend(),
                [&](const Strand& other) { return other.sheet == strand.sheet; });
            // The search runs backwards from strand s - 1 to the nearest one of the same sheet:
            // with 5 strands and s = 3, rbegin() + 2 is strand 2. The first strand of a sheet
            // finds none. It and a strand of sense 0 keep their range row but get no order row.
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
