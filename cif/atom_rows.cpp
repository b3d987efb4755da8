// Rows to entries, as the PDB rendering of the field's standard converter
// reads them. gemmi's element and residue tables give the atom name's place
// and the record name.
#include "cif/atom_rows.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <gemmi/elem.hpp>
#include <gemmi/resinfo.hpp>
#include <optional>
#include <string>
#include <utility>

#include "base/decimal.hpp"
#include "base/fail.hpp"
#include "base/text.hpp"
#include "columns/elements.hpp"
#include "columns/fields.hpp"
#include "coords/record_rules.hpp"
#include "coords/residue_kinds.hpp"
#include "io/stretches.hpp"

namespace {

// A row being taken, and where it goes.
struct Row {
    AtomRows& rows;
    const RowValues& values;
};

// A failure at a value: at its line, or in a file without lines at its row.
[[noreturn]] void fail_at_value(const Row& row, const RowValue& value, const std::string& cause) {
    if (row.rows.numbered_by_row) {
        fail_run(row.rows.name, "row " + std::to_string(value.line) + ": " + cause);
    }
    fail_at_line(row.rows.name, value.line, cause);
}

[[noreturn]] void fail_value(const Row& row, const RowValue& value, std::string_view what) {
    fail_at_value(row, value, std::string(what) + ": " + in_quotes(value.text));
}

// A byte below 0x20 or 0x7f, which only a quoted value or a text field can
// hold (a tab, a NUL of a damaged file, a text field's line end), would end
// up in the output's columns, or make a number unreadable in a way that no
// report explains.
constexpr auto kControlBytes = [] {
    std::array<unsigned char, 256> control{};
    for (int c = 0; c < 0x20; ++c) control[static_cast<size_t>(c)] = 1;
    control[0x7f] = 1;
    return control;
}();

// The values it is asked of are a few bytes long: one look-up a byte.
bool has_control_byte(std::string_view text) {
    for (unsigned char c : text) {
        if (kControlBytes[c]) return true;
    }
    return false;
}

// Ends the run where `value` holds one, naming its first.
[[gnu::noinline]] void refuse_control_byte(const Row& row, const RowValue& value,
                                           std::string_view field) {
    for (unsigned char byte : value.text) {
        if (byte >= 0x20 && byte != 0x7f) continue;
        std::string shown;
        append_hex_escape(shown, byte);
        // On the value's first line: a line feed is the first byte to end it.
        fail_at_value(row, value,
                      "a control byte " + shown + " inside the " + std::string(field) + ", " +
                          in_quotes(value.text) +
                          ": the file is damaged; fetch it again, or remove it");
    }
}

// The value that a row gives for `item`: the item's, or where the loop has
// none its label_ twin's.
const RowValue* pick(const Row& row, AtomSiteItem item) {
    if (row.rows.has[index_of(item)]) return &row.values[index_of(item)];
    const AtomSiteItem twin = info_of(item).twin;
    if (twin != AtomSiteItem::none && row.rows.has[index_of(twin)]) {
        return &row.values[index_of(twin)];
    }
    return nullptr;
}

}  // namespace

std::optional<double> cif_number(std::string_view text) {
    size_t end = text.size();
    if (end > 0 && text[end - 1] == ')') {
        size_t open = text.rfind('(');
        if (open == std::string_view::npos || open + 2 > end - 1) return std::nullopt;
        for (size_t i = open + 1; i + 1 < end; ++i) {
            if (!is_digit(text[i])) return std::nullopt;
        }
        end = open;
    }
    std::string_view number = text.substr(0, end);
    size_t i = 0;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < number.size(); ++i) {
        char c = number[i];
        if (is_digit(c)) {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return std::nullopt;
    if (i < number.size()) {
        if (number[i] != 'e' && number[i] != 'E') return std::nullopt;
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
        size_t exponent_digits = 0;
        for (; i < number.size() && is_digit(number[i]); ++i) ++exponent_digits;
        if (exponent_digits == 0 || i != number.size()) return std::nullopt;
    }
    return parse_decimal_real(number, 0, 0);
}

namespace {

// A decimal of at most 15 digits, `most_decimals` of them after the point,
// with no exponent: the double nearest to it, as every reader here gives
// it (an exact whole number divided by an exact power of ten).
std::optional<double> short_decimal(std::string_view text, int most_decimals) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    p += negative;
    uint64_t digits = 0;
    auto take_digits = [&] {
        const char* first = p;
        for (unsigned c; p != end && (c = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p)
            digits = digits * 10 + c;
        return static_cast<int>(p - first);
    };
    int count = take_digits();
    int decimals = 0;
    if (p != end && *p == '.') {
        ++p;
        decimals = take_digits();
        count += decimals;
    }
    if (p != end || count == 0 || count > 15 || decimals > most_decimals) return std::nullopt;
    double magnitude = static_cast<double>(digits) / kPow10[decimals];
    return negative ? -magnitude : magnitude;
}

// The numbers of a row as the PDB-format rendering by the field's standard
// converter holds them: what the dialogue and --classic, which write PDB
// records only, read from an mmCIF file. Nothing else rounds or refuses a
// number for the PDB columns while reading.
namespace pdb_rendering {

// A number as the PDB columns hold it: written the way the converter writes
// an mmCIF value into w columns with d decimals, and read back. `nudge` is
// what that converter adds so that a value given with one more digit, a 5,
// rounds up. No value when it does not fit the columns.
std::optional<double> at_column_precision(double value, int w, int d, double nudge) {
    char text[16];
    format_real_field(value + nudge, w, d, text);
    if (text[0] == '*') return std::nullopt;
    return read_real_field(std::string_view(text, static_cast<size_t>(w)), 1, w, d);
}

double coordinate(const Row& row, const RowValue& value, const char* axis) {
    // Most coordinates: three decimals at most, not zero, within the
    // columns. Written to three decimals they read back as they are.
    if (!value.null) {
        std::optional<double> given = short_decimal(value.text, 3);
        if (given && *given != 0 && *given >= -999.999 && *given <= 9999.999) return *given;
    }
    std::optional<double> number;
    if (!value.null) number = cif_number(value.text);
    if (!number) {
        refuse_control_byte(row, value, std::string(axis) + " coordinate");
        fail_value(row, value, std::string("the ") + axis + " coordinate is not a number");
    }
    // No negative zero: a value that rounds to -0.000 is written as 0.000.
    double v = *number > -5e-4 && *number < 0 ? 0.0 : *number;
    std::optional<double> held = at_column_precision(v, 8, 3, v == 0.0 ? 0.0 : 1e-10);
    if (!held) {
        fail_value(
            row, value,
            std::string("the ") + axis + " coordinate does not fit the 8 columns of a PDB file");
    }
    return *held;
}

// Occupancy and temperature factor: single precision in the converter, with
// its defaults for a value not given.
double occupancy_or_b(const Row& row, const RowValue* value, const char* what, double absent,
                      bool b_factor) {
    double number = absent;
    if (value && !value->null) {
        // Most values: two decimals at most, not zero, within the columns.
        // Single precision moves them far less than the half of the last
        // decimal that would change what the columns read back.
        std::optional<double> given = short_decimal(value->text, 2);
        if (given && *given != 0 && *given >= -99.99 && *given <= 999.99) return *given;
        std::optional<double> read = cif_number(value->text);
        if (!read) {
            refuse_control_byte(row, *value, what);
            fail_value(row, *value, std::string("the ") + what + " is not a number");
        }
        number = *read;
    }
    double single = static_cast<double>(static_cast<float>(number));
    double shown = b_factor ? std::min(single + 0.5e-5, 999.99) : single + 1e-6;
    std::optional<double> held = at_column_precision(shown, 6, 2, 0.0);
    if (!held) {
        const std::string text = std::to_string(number);
        const RowValue none{text, false, 0};
        fail_value(row, value ? *value : none,
                   std::string("the ") + what + " does not fit the 6 columns of a PDB file");
    }
    return *held;
}

// The widest that columns 23-26 hold: -999, and hybrid-36 up to "zzzz".
void require_residue_number_fits(const Row& row, const RowValue& value, long long number) {
    constexpr long long kLargest = 10000 + 2 * 26 * 36LL * 36 * 36 - 1;
    if (number < -999 || number > kLargest) {
        fail_value(row, value, "the residue number does not fit the 4 columns of a PDB file");
    }
}

}  // namespace pdb_rendering

// A number as the file gives it: the double nearest to its decimal value.
double given_number(const Row& row, const RowValue& value, const char* what,
                    const char* what_more = "") {
    if (!value.null) {
        std::optional<double> number = short_decimal(value.text, 15);
        if (!number) number = cif_number(value.text);
        if (number) return *number;
    }
    refuse_control_byte(row, value, std::string(what) + what_more);
    fail_value(row, value, std::string("the ") + what + what_more + " is not a number");
}

// A coordinate: as given where the output holds any size (mmCIF, and the
// PDB output that refuses what its columns cannot hold), else as the PDB
// rendering holds it.
double coordinate(const Row& row, const RowValue& value, const char* axis) {
    if (!row.rows.table.extras) return pdb_rendering::coordinate(row, value, axis);
    return given_number(row, value, axis, " coordinate");
}

// Occupancy and temperature factor likewise, `absent` where not given.
double occupancy_or_b(const Row& row, const RowValue* value, const char* what, double absent,
                      bool b_factor) {
    if (!row.rows.table.extras) {
        return pdb_rendering::occupancy_or_b(row, value, what, absent, b_factor);
    }
    if (!value || value->null) return absent;
    return given_number(row, *value, what);
}

// The residue number in decimal; an old style number with its insertion
// code appended ("15A") gives 15.
int residue_number(const Row& row, const RowValue& value) {
    if (value.null) return 0;
    std::string_view text = value.text;
    if (!text.empty() && is_letter(text.back())) text.remove_suffix(1);
    size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    long long number = 0;
    bool digits = i < text.size();
    for (; i < text.size() && digits; ++i) {
        digits = is_digit(text[i]);
        if (number <= INT_MAX) number = number * 10 + (text[i] - '0');
    }
    if (!digits) {
        refuse_control_byte(row, value, "residue number");
        fail_value(row, value, "the residue number is not a whole number");
    }
    if (text[0] == '-') number = -number;
    if (!row.rows.table.extras) {
        pdb_rendering::require_residue_number_fits(row, value, number);
    }
    if (number < INT_MIN || number > INT_MAX) {
        fail_value(row, value,
                   "the residue number is out of talven-cli's range (-2147483648 to "
                   "2147483647)");
    }
    return static_cast<int>(number);
}

// The line ends that a text field's value holds: the dialogue's PDB lines
// cannot, where they copy any other byte.
bool has_line_end(std::string_view text) {
    return text.find_first_of("\n\r") != std::string_view::npos;
}

// A text that must fit `width` columns. The command line's output refuses
// a control byte in it; the dialogue's lines copy it, as they copy it from
// a PDB file, but for a line end, which would end the line.
std::string_view fitting_text(const Row& row, const RowValue* value, size_t width,
                              const char* what) {
    if (!value || value->null) return {};
    if (has_control_byte(value->text) && (row.rows.table.extras || has_line_end(value->text))) {
        refuse_control_byte(row, *value, what);
    }
    if (value->text.size() > width) {
        fail_value(row, *value,
                   std::string("the ") + what + " is longer than the PDB format allows (" +
                       std::to_string(width) + (width == 1 ? " character)" : " characters)"));
    }
    return value->text;
}

// The atom name in columns 13-16 as the PDB format places it: a name of
// fewer than four characters whose element has a one-letter symbol, which
// the name begins with, starts in column 14 (" CA " an alpha carbon, "CA  "
// a calcium).
void place_atom_name(AtomRows& rows, std::string_view atom, std::string_view symbol, char* out) {
    std::memset(out, ' ', 4);
    // Rows of one element follow one another: its symbol is looked up once.
    if (!rows.symbol_known || symbol != rows.last_symbol) {
        const char* element = gemmi::Element(std::string(symbol)).uname();
        rows.last_symbol.assign(symbol);
        rows.symbol_letter = element[1] == '\0' ? element[0] : '\0';
        rows.symbol_known = true;
    }
    bool shifted = rows.symbol_letter != '\0' && !atom.empty() &&
                   rows.symbol_letter == to_upper(atom[0]) && atom.size() < 4;
    std::copy(atom.begin(), atom.end(), out + (shifted ? 1 : 0));
}

// HETATM or ATOM as group_PDB says; where it says neither, as the PDB
// rendering decides: ligand and water entities, waters, and residues that
// are not standard amino acids or nucleotides, are HETATM records. The
// command line reads such a row near to what PyMOL does, which takes the
// residue names it knows for a polymer's as ATOM records and any other as
// HETATM: a ligand or water entity, a water, an ion and a name that is no
// amino acid or nucleotide are HETATM records; an amino acid named by an
// MD program (HIE) or a modified one (MSE, SEP) stays in its chain.
bool record_name_is_het(const Row& row, std::string_view residue_name) {
    const RowValue* group = pick(row, AtomSiteItem::group_pdb);
    if (group && !group->null && !group->text.empty()) {
        const char first = to_upper(group->text[0]);
        if (first == 'H') return true;
        if (first == 'A') return false;
    }
    const RowValue* entity = pick(row, AtomSiteItem::label_entity_id);
    if (entity && !entity->null) {
        const auto& ligands = *row.rows.ligand_entities;
        if (std::find(ligands.begin(), ligands.end(), entity->text) != ligands.end()) return true;
    }
    const ResidueKind kind = residue_kind(residue_name);
    if (kind.water) return true;
    if (row.rows.table.extras && !kind.ion_element.empty()) return true;
    if (row.rows.table.extras && kind.amino_acid) return false;
    const gemmi::ResidueInfo info = gemmi::find_tabulated_residue(std::string(residue_name));
    if (row.rows.table.extras) return !info.is_amino_acid() && !info.is_nucleic_acid();
    return !info.is_standard();
}

// The row's label_asym_id, as an index of the structure's names.
int asym_of(Row& row) {
    const RowValue* asym = pick(row, AtomSiteItem::label_asym_id);
    std::string_view name = asym && !asym->null ? std::string_view(asym->text) : "";
    auto& names = row.rows.asym_names;
    if (row.rows.last_asym >= 0 && names[static_cast<size_t>(row.rows.last_asym)] == name) {
        return row.rows.last_asym;
    }
    auto [at, added] =
        row.rows.asym_index.emplace(std::string(name), static_cast<int>(names.size()));
    if (added) names.emplace_back(name);
    row.rows.last_asym = at->second;
    return at->second;
}

// The row's model number; 0 where the loop gives none.
int model_of(const Row& row) {
    const RowValue* model = pick(row, AtomSiteItem::pdbx_pdb_model_num);
    int model_number = 0;
    if (model && !model->null) {
        auto [end, error] = std::from_chars(model->text.data(),
                                            model->text.data() + model->text.size(), model_number);
        if (error != std::errc() || end != model->text.data() + model->text.size()) {
            refuse_control_byte(row, *model, "model number");
            fail_value(row, *model, "the model number is not a whole number");
        }
    }
    return model_number;
}

// The decimals of the row's numbers, for the mmCIF output.
uint16_t given_decimals(const Row& row) {
    uint16_t packed = 0;
    auto note = [&](const RowValue* value, DecimalsOf of, int least) {
        if (value && !value->null)
            put_extra_decimals(packed, of, decimals_past(value->text, least));
    };
    note(&row.values[index_of(AtomSiteItem::cartn_x)], DecimalsOf::x, 3);
    note(&row.values[index_of(AtomSiteItem::cartn_y)], DecimalsOf::y, 3);
    note(&row.values[index_of(AtomSiteItem::cartn_z)], DecimalsOf::z, 3);
    note(pick(row, AtomSiteItem::occupancy), DecimalsOf::occupancy, 2);
    note(pick(row, AtomSiteItem::b_iso_or_equiv), DecimalsOf::b_factor, 2);
    return packed;
}

// Insertion code, element, charge and model, for the viewer output.
void take_extras(Row& row, size_t i, const RowValue* symbol, int model_number) {
    AtomTable& table = row.rows.table;
    std::string_view icode =
        fitting_text(row, pick(row, AtomSiteItem::pdbx_pdb_ins_code), 1, "insertion code");
    table.icode[i] = icode.empty() ? ' ' : icode[0];
    // Where the input names no element, none is written, as for PDB input.
    if (!symbol || symbol->null || !element_of_symbol(symbol->text, table.element[i].data())) {
        table.element[i] = {' ', ' '};
    }
    const RowValue* charge = pick(row, AtomSiteItem::pdbx_formal_charge);
    charge_of_text(charge && !charge->null ? std::string_view(charge->text) : std::string_view(),
                   table.charge[i].data());
    if (i == 0) row.rows.first_model = model_number;
    if (model_number != row.rows.first_model) row.rows.models = true;
    table.model[i] = model_number;
    table.asym[i] = asym_of(row);
}

// The residue a row belongs to: chain, number, insertion code and name.
void residue_key(const Row& row, std::string_view residue_name, int model, std::string& key) {
    key.clear();
    for (const RowValue* value :
         {pick(row, AtomSiteItem::auth_asym_id), pick(row, AtomSiteItem::auth_seq_id),
          pick(row, AtomSiteItem::pdbx_pdb_ins_code)}) {
        if (value && !value->null) key += value->text;
        key += '\t';
    }
    key += residue_name;
    // The command line writes each model's record names as it gives them
    // (the dialogue, without models, takes a residue's first).
    if (row.rows.table.extras) {
        char digits[16];
        key += '\t';
        key.append(digits, std::to_chars(digits, digits + sizeof digits, model).ptr);
    }
}

bool is_het_row(Row& row, std::string_view residue_name, char chain, int model) {
    AtomRows& rows = row.rows;
    std::string& key = rows.key;
    residue_key(row, residue_name, model, key);
    if (rows.any_row && key == rows.last_residue) return rows.last_residue_het;
    rows.first_residue_open = rows.first_residue_open && !rows.any_row;
    rows.last_residue.swap(key);
    rows.last_residue_het = record_name_is_het(row, residue_name);
    if (!rows.any_row) {
        rows.any_row = true;
        rows.first_residue = rows.last_residue;
        rows.first_residue_het = rows.last_residue_het;
        rows.first_residue_blank_chain = chain == ' ';
    }
    return rows.last_residue_het;
}

void take_row_of(Row& row) {
    const Row& r = row;
    const RowValue* atom = pick(r, AtomSiteItem::auth_atom_id);
    const RowValue* residue = pick(r, AtomSiteItem::auth_comp_id);
    const RowValue* chain = pick(r, AtomSiteItem::auth_asym_id);
    const RowValue* sequence = pick(r, AtomSiteItem::auth_seq_id);
    const RowValue* alt = pick(r, AtomSiteItem::label_alt_id);
    const RowValue* symbol = pick(r, AtomSiteItem::type_symbol);

    // The command line's output holds atom names and chains of any length
    // (as mmCIF and PyMOL do; its PDB output refuses those past the columns).
    const bool extras = row.rows.table.extras;
    constexpr size_t kAnyLength = std::string_view::npos;
    std::string_view atom_name = fitting_text(r, atom, extras ? kAnyLength : 4, "atom name");
    // The command line's output holds residue names of up to five
    // characters (as mmCIF; its PDB output takes four, in columns 18-21).
    if (extras && residue && !residue->null && residue->text.size() > 5) {
        refuse_control_byte(r, *residue, "residue name");
        fail_value(r, *residue, "the residue name is longer than talven-cli holds (5 characters)");
    }
    std::string_view residue_name =
        fitting_text(r, residue, row.rows.table.extras ? 5 : 3, "residue name");
    std::string_view chain_id = fitting_text(r, chain, extras ? kAnyLength : 1, "chain identifier");
    std::string_view alt_id = fitting_text(r, alt, 1, "alternate location");
    int ires = sequence ? residue_number(r, *sequence) : 0;
    double x = coordinate(r, r.values[index_of(AtomSiteItem::cartn_x)], "x");
    double y = coordinate(r, r.values[index_of(AtomSiteItem::cartn_y)], "y");
    double z = coordinate(r, r.values[index_of(AtomSiteItem::cartn_z)], "z");
    double occ = occupancy_or_b(r, pick(r, AtomSiteItem::occupancy), "occupancy", 1.0, false);
    double b =
        occupancy_or_b(r, pick(r, AtomSiteItem::b_iso_or_equiv), "temperature factor", 50.0, true);

    // The PDB rendering writes alternate locations in upper case.
    char altloc = alt_id.empty() ? ' ' : to_upper(alt_id[0]);
    ++row.rows.atom_records;
    const char chain_char = chain_id.empty() ? ' ' : chain_id[0];
    const int model = row.rows.table.extras ? model_of(r) : 0;
    const bool het = is_het_row(row, residue_name, chain_char, model);
    if (!row.rows.every_position && !is_usual_position(altloc)) return;

    size_t i = add_entry(row.rows.table, row.rows.capacity, row.rows.name);
    if (row.rows.first_residue_open) ++row.rows.first_residue_entries;
    AtomTable& table = row.rows.table;
    table.hetatm[i] = het;
    if (atom_name.size() > 4) {
        table.atom_name[i][0] = kLongText;
        put_index_of_three(long_text(table, atom_name, row.rows.name),
                           table.atom_name[i].data() + 1);
    } else {
        place_atom_name(row.rows, atom_name,
                        symbol && !symbol->null ? symbol->text : std::string_view(),
                        table.atom_name[i].data());
    }
    // Right-justified in columns 18-20, as the PDB format writes it; a
    // longer name fills them and goes on into residue_name_tail.
    const std::string_view residue_head = residue_name.substr(0, 3);
    std::memset(table.residue_name[i].data(), ' ', 3);
    std::copy(residue_head.begin(), residue_head.end(),
              table.residue_name[i].data() + 3 - residue_head.size());
    table.chain[i] = chain_to_keep(chain_char, het);
    table.residue_number[i] = ires;
    table.x[i] = x;
    table.y[i] = y;
    table.z[i] = z;
    table.occupancy[i] = occ;
    table.b_factor[i] = b;
    if (table.extras) {
        take_extras(row, i, symbol, model);
        table.chain_tail[i] = {' ', ' ', ' '};
        if (chain_id.size() > 4) {
            table.chain[i] = kLongText;
            put_index_of_three(long_text(table, chain_id, row.rows.name),
                               table.chain_tail[i].data());
        } else {
            for (size_t k = 1; k < chain_id.size(); ++k) table.chain_tail[i][k - 1] = chain_id[k];
        }
        table.decimals[i] = given_decimals(r);
        table.residue_name_tail[i] = {' ', ' '};
        for (size_t k = 3; k < residue_name.size(); ++k)
            table.residue_name_tail[i][k - 3] = residue_name[k];
        table.altloc[i] = altloc;
        table.segid[i] = {' ', ' ', ' ', ' '};
    }
}

}  // namespace

int item_of_tag(std::string_view tag) {
    std::string_view rest = tag.substr(kAtomSite.size());
    for (int item = 0; item < kItems; ++item) {
        std::string_view name = kAtomSiteItems[static_cast<size_t>(item)].tag;
        if (equal_without_case(rest, name)) return item;
    }
    return kNoItem;
}

void require_coordinates(const AtomRows& rows) {
    for (AtomSiteItem item :
         {AtomSiteItem::cartn_x, AtomSiteItem::cartn_y, AtomSiteItem::cartn_z}) {
        if (!rows.has[index_of(item)]) {
            fail_run(rows.name, "the atom records (_atom_site) have no _atom_site." +
                                    std::string(info_of(item).tag) + " item");
        }
    }
}

void take_row(AtomRows& rows, const RowValues& values) {
    Row row{rows, values};
    take_row_of(row);
}

bool is_ligand_entity_type(std::string_view type) {
    return equal_without_case(type, "non-polymer") || equal_without_case(type, "water") ||
           equal_without_case(type, "branched");
}

bool is_header_tag(std::string_view tag) {
    constexpr std::array<std::string_view, 8> kHeaderCategories = {"_pdbx_struct_assembly.",
                                                                   "_pdbx_struct_assembly_gen.",
                                                                   "_pdbx_struct_oper_list.",
                                                                   "_cell.",
                                                                   "_symmetry.",
                                                                   "_space_group.",
                                                                   "_struct_ncs_oper.",
                                                                   "_atom_sites."};
    for (std::string_view category : kHeaderCategories) {
        if (starts_with_lower(tag, category)) return true;
    }
    return false;
}

void finish_cif_load(LoadedStructure& loaded, AtomRows& rows, const MmcifCell& cell,
                     bool keep_cell) {
    loaded.table = std::move(rows.table);
    loaded.atom_records = rows.atom_records;
    loaded.models = rows.models;
    loaded.asym_names = std::move(rows.asym_names);
    fit_table(loaded.table, rows.name);
    if (keep_cell) {
        loaded.cryst1 = cryst1_record(cell);
        if (!loaded.cryst1.empty()) loaded.cell = given_cell(cell);
        loaded.scale = given_scale(cell);
    }
    if (!loaded.bond_records.empty()) loaded.bond_records.insert(0, "data_bonds\n");
}

void join_atom_rows(std::vector<AtomRows>& parts) {
    AtomRows& all = parts[0];
    std::vector<AtomTable*> tables;
    bool carry = all.any_row;
    std::string carry_key = all.last_residue;
    bool carry_het = all.last_residue_het;
    bool any_entry = all.table.natom > 0;
    for (size_t k = 1; k < parts.size(); ++k) {
        AtomRows& part = parts[k];
        AtomTable& table = part.table;
        // A residue that an earlier stretch began keeps that stretch's
        // record name.
        if (part.any_row && carry && part.first_residue == carry_key &&
            part.first_residue_het != carry_het) {
            for (int i = 0; i < part.first_residue_entries; ++i) {
                table.hetatm[i] = carry_het;
                if (part.first_residue_blank_chain) table.chain[i] = chain_to_keep(' ', carry_het);
            }
            if (part.first_residue_open) part.last_residue_het = carry_het;
        }
        if (part.any_row) {
            carry = true;
            carry_key = part.last_residue;
            carry_het = part.last_residue_het;
        }
        all.atom_records += part.atom_records;
        if (table.natom > 0) {
            if (!any_entry) {
                all.first_model = part.first_model;
                all.models = part.models;
            } else {
                all.models = all.models || part.models || part.first_model != all.first_model;
            }
            any_entry = true;
        }
        if (table.extras) {
            std::vector<int> global(part.asym_names.size());
            for (size_t n = 0; n < part.asym_names.size(); ++n) {
                auto [at, added] = all.asym_index.emplace(part.asym_names[n],
                                                          static_cast<int>(all.asym_names.size()));
                if (added) all.asym_names.push_back(part.asym_names[n]);
                global[n] = at->second;
            }
            for (int i = 0; i < table.natom; ++i) {
                table.asym[i] = global[static_cast<size_t>(table.asym[i])];
            }
        }
        tables.push_back(&table);
    }
    append_tables(all.table, tables, all.name);
    all.last_asym = -1;
}
