// The only source file that sees gemmi's CIF grammar: its headers are slow
// to build. The grammar is driven with actions of our own, so that only the
// _atom_site values of the row being read are kept, never the document.
#include "formats/mmcif.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <gemmi/cif.hpp>
#include <gemmi/elem.hpp>
#include <gemmi/resinfo.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/decimal.hpp"
#include "base/fail.hpp"
#include "coords/elements.hpp"
#include "coords/fields.hpp"

namespace {

namespace pegtl = tao::pegtl;
namespace cif_rules = gemmi::cif::rules;

// The _atom_site items that the table is filled from.
enum Item {
    group_pdb,
    type_symbol,
    auth_atom_id,
    label_atom_id,
    label_alt_id,
    auth_comp_id,
    label_comp_id,
    auth_asym_id,
    label_asym_id,
    auth_seq_id,
    label_seq_id,
    cartn_x,
    cartn_y,
    cartn_z,
    occupancy,
    b_iso_or_equiv,
    label_entity_id,
    pdbx_pdb_ins_code,
    pdbx_formal_charge,
    pdbx_pdb_model_num,
    kItems
};

constexpr std::array<std::string_view, kItems> kItemNames = {
    "group_pdb",       "type_symbol",       "auth_atom_id",       "label_atom_id",
    "label_alt_id",    "auth_comp_id",      "label_comp_id",      "auth_asym_id",
    "label_asym_id",   "auth_seq_id",       "label_seq_id",       "cartn_x",
    "cartn_y",         "cartn_z",           "occupancy",          "b_iso_or_equiv",
    "label_entity_id", "pdbx_pdb_ins_code", "pdbx_formal_charge", "pdbx_pdb_model_num"};

// The cell and space group, for a CRYST1 record.
constexpr std::array<std::string_view, 9> kCellTags = {"_cell.length_a",
                                                       "_cell.length_b",
                                                       "_cell.length_c",
                                                       "_cell.angle_alpha",
                                                       "_cell.angle_beta",
                                                       "_cell.angle_gamma",
                                                       "_cell.z_pdb",
                                                       "_symmetry.space_group_name_h-m",
                                                       "_space_group.name_h-m_alt"};

constexpr int kNoItem = -1;

// A value as the row holds it: its text without quotes or text-field marks,
// whether it was the unquoted null "?" or ".", and its line.
struct Value {
    std::string text;
    bool null = false;
    size_t line = 0;
};

struct AtomSiteReader {
    std::string name;
    LoadedStructure loaded;
    AtomTable& table = loaded.table;
    int first_model = 0;
    size_t capacity = 0;

    int blocks = 0;         // data blocks begun so far
    bool in_frame = false;  // inside a save frame, which holds no atoms
    bool atom_rows_seen = false;
    bool atom_items_seen = false;

    // The loop being read: which item each of its columns is.
    std::vector<int> loop_items;
    bool atom_loop = false;
    size_t column = 0;  // of the next value
    std::array<int, kItems> column_of{};

    // Items given as name-value pairs outside a loop: a file of one atom.
    int pair_item = kNoItem;
    std::array<bool, kItems> pair_given{};

    std::array<Value, kItems> row;

    // The entities (_entity.id, _entity.type) that are not polymers: their
    // rows are HETATM records where group_PDB does not say.
    std::vector<std::string> ligand_entities;
    int entity_column = kNoItem;  // in the loop being read: 0 id, 1 type
    std::array<int, 2> entity_columns{kNoItem, kNoItem};
    std::array<std::string, 2> entity_values;

    int cell_item = kNoItem;  // of the name-value pair being read
    std::array<std::string, kCellTags.size()> cell;

    // The categories that describe copies, kept as mmCIF text.
    bool keep_header = false;
    bool header_loop = false;     // the loop being read is kept
    std::string header_pair_tag;  // a kept item waiting for its value
    std::unordered_map<std::string, int> asym_index;
    int last_asym = -1;
    size_t last_value_line = 0;

    // The residue of the row before and its record name: the PDB rendering
    // takes a residue's record name from its first row.
    std::string last_residue;
    bool last_residue_het = false;
};

constexpr std::array<std::string_view, 8> kHeaderCategories = {"_pdbx_struct_assembly.",
                                                               "_pdbx_struct_assembly_gen.",
                                                               "_pdbx_struct_oper_list.",
                                                               "_cell.",
                                                               "_symmetry.",
                                                               "_space_group.",
                                                               "_struct_ncs_oper.",
                                                               "_atom_sites."};

bool in_first_block(const AtomSiteReader& reader) {
    return reader.blocks == 1 && !reader.in_frame;
}

constexpr std::string_view kAtomSite = "_atom_site.";

bool is_atom_site_tag(std::string_view tag) {
    return starts_with_lower(tag, kAtomSite);
}

bool is_header_tag(std::string_view tag) {
    for (std::string_view category : kHeaderCategories) {
        if (starts_with_lower(tag, category)) return true;
    }
    return false;
}

// The item a tag of _atom_site names, if it is one of ours.
int item_of_tag(std::string_view tag) {
    std::string_view rest = tag.substr(kAtomSite.size());
    for (int item = 0; item < kItems; ++item) {
        std::string_view name = kItemNames[static_cast<size_t>(item)];
        if (rest.size() == name.size() && starts_with_lower(rest, name)) return item;
    }
    return kNoItem;
}

// Stores a value's text the way CIF reads it: quotes and the marks of a
// text field are not part of it; an unquoted ? or . is a null.
void store_value(Value& value, std::string_view raw, size_t line) {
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
    value.text.assign(raw);
}

[[noreturn]] void fail_value(const AtomSiteReader& reader, const Value& value,
                             std::string_view what) {
    fail_run(reader.name, "line " + std::to_string(value.line) + ": " + std::string(what) + ": " +
                              in_quotes(value.text));
}

// The item that a row takes a field from: the auth_ item, or where the loop
// has none its label_ twin.
const Value* pick(const AtomSiteReader& reader, Item item, Item fallback = kItems) {
    if (reader.column_of[item] >= 0) return &reader.row[item];
    if (fallback != kItems && reader.column_of[fallback] >= 0) return &reader.row[fallback];
    return nullptr;
}

// A CIF number: sign, digits with at most one point, an optional exponent,
// an optional standard uncertainty in parentheses, which is dropped.
std::optional<double> cif_number(std::string_view text) {
    size_t end = text.size();
    if (end > 0 && text[end - 1] == ')') {
        size_t open = text.rfind('(');
        if (open == std::string_view::npos || open + 2 > end - 1) return std::nullopt;
        for (size_t i = open + 1; i + 1 < end; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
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
        if (std::isdigit(static_cast<unsigned char>(c))) {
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
        for (; i < number.size() && std::isdigit(static_cast<unsigned char>(number[i])); ++i) {
            ++exponent_digits;
        }
        if (exponent_digits == 0 || i != number.size()) return std::nullopt;
    }
    return parse_decimal_real(number, 0, 0);
}

// A number as the PDB columns hold it: written the way the field's standard
// converter writes an mmCIF value into w columns with d decimals, and read
// back. `nudge` is what that converter adds so that a value given with one
// more digit, a 5, rounds up. No value when it does not fit the columns.
std::optional<double> at_column_precision(double value, int w, int d, double nudge) {
    char text[16];
    format_real_field(value + nudge, w, d, text);
    if (text[0] == '*') return std::nullopt;
    return read_real_field(std::string_view(text, static_cast<size_t>(w)), 1, w, d);
}

double coordinate(const AtomSiteReader& reader, const Value& value, const char* axis) {
    std::optional<double> number;
    if (!value.null) number = cif_number(value.text);
    if (!number)
        fail_value(reader, value, std::string("the ") + axis + " coordinate is not a number");
    // No negative zero: a value that rounds to -0.000 is written as 0.000.
    double v = *number > -5e-4 && *number < 0 ? 0.0 : *number;
    std::optional<double> held = at_column_precision(v, 8, 3, v == 0.0 ? 0.0 : 1e-10);
    if (!held) {
        fail_value(
            reader, value,
            std::string("the ") + axis + " coordinate does not fit the 8 columns of a PDB file");
    }
    return *held;
}

// Occupancy and temperature factor: single precision in the converter, with
// its defaults for a value not given.
double occupancy_or_b(const AtomSiteReader& reader, const Value* value, const char* what,
                      double absent, bool b_factor) {
    double number = absent;
    if (value && !value->null) {
        std::optional<double> read = cif_number(value->text);
        if (!read) fail_value(reader, *value, std::string("the ") + what + " is not a number");
        number = *read;
    }
    double single = static_cast<double>(static_cast<float>(number));
    double shown = b_factor ? std::min(single + 0.5e-5, 999.99) : single + 1e-6;
    std::optional<double> held = at_column_precision(shown, 6, 2, 0.0);
    if (!held) {
        const Value none{std::to_string(number), false, 0};
        fail_value(reader, value ? *value : none,
                   std::string("the ") + what + " does not fit the 6 columns of a PDB file");
    }
    return *held;
}

// The residue number as columns 23-26 hold it, hybrid-36 included; an old
// style number with its insertion code appended ("15A") gives 15.
int residue_number(const AtomSiteReader& reader, const Value& value) {
    if (value.null) return 0;
    std::string_view text = value.text;
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    long long number = 0;
    bool digits = i < text.size();
    for (; i < text.size() && digits; ++i) {
        digits = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (number < 100000000) number = number * 10 + (text[i] - '0');
    }
    if (!digits) fail_value(reader, value, "the residue number is not a whole number");
    if (text[0] == '-') number = -number;
    // The widest that four columns hold: -999, and hybrid-36 up to "zzzz".
    constexpr long long kLargest = 10000 + 2 * 26 * 36LL * 36 * 36 - 1;
    if (number < -999 || number > kLargest) {
        fail_value(reader, value, "the residue number does not fit the 4 columns of a PDB file");
    }
    return static_cast<int>(number);
}

// A text that must fit `width` columns.
std::string_view fitting_text(const AtomSiteReader& reader, const Value* value, size_t width,
                              const char* what) {
    if (!value || value->null) return {};
    if (value->text.size() > width) {
        fail_value(reader, *value,
                   std::string("the ") + what + " is longer than the PDB format allows (" +
                       std::to_string(width) + (width == 1 ? " character)" : " characters)"));
    }
    return value->text;
}

// The atom name in columns 13-16 as the PDB format places it: a name of
// fewer than four characters whose element has a one-letter symbol, which
// the name begins with, starts in column 14 (" CA " an alpha carbon, "CA  "
// a calcium).
void place_atom_name(std::string_view atom, std::string_view symbol, char* out) {
    std::memset(out, ' ', 4);
    const char* element = gemmi::Element(std::string(symbol)).uname();
    bool shifted = element[1] == '\0' && !atom.empty() &&
                   element[0] == std::toupper(static_cast<unsigned char>(atom[0])) &&
                   atom.size() < 4;
    std::copy(atom.begin(), atom.end(), out + (shifted ? 1 : 0));
}

// An entity's type makes its rows HETATM records unless it is a polymer.
void note_entity(AtomSiteReader& reader, std::string_view id, std::string_view type) {
    std::string lower(type);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "non-polymer" || lower == "water" || lower == "branched") {
        reader.ligand_entities.emplace_back(id);
    }
}

// HETATM or ATOM as group_PDB says; where it says neither, as the PDB
// rendering decides: ligand and water entities, and residues that are not
// standard amino acids or nucleotides, are HETATM records.
bool record_name_is_het(const AtomSiteReader& reader, std::string_view residue_name) {
    const Value* group = pick(reader, group_pdb);
    if (group && !group->null && !group->text.empty()) {
        char first = static_cast<char>(std::toupper(static_cast<unsigned char>(group->text[0])));
        if (first == 'H') return true;
        if (first == 'A') return false;
    }
    const Value* entity = pick(reader, label_entity_id);
    if (entity && !entity->null) {
        const auto& ligands = reader.ligand_entities;
        if (std::find(ligands.begin(), ligands.end(), entity->text) != ligands.end()) return true;
    }
    std::string name(residue_name);
    if (name == "HOH" || name == "WAT" || name == "DOD" || name == "H2O") return true;
    return !gemmi::find_tabulated_residue(name).is_standard();
}

// The row's label_asym_id, as an index of the structure's names.
int asym_of(AtomSiteReader& reader) {
    const Value* asym = pick(reader, label_asym_id);
    std::string_view name = asym && !asym->null ? std::string_view(asym->text) : "";
    auto& names = reader.loaded.asym_names;
    if (reader.last_asym >= 0 && names[static_cast<size_t>(reader.last_asym)] == name) {
        return reader.last_asym;
    }
    auto [at, added] = reader.asym_index.emplace(std::string(name), static_cast<int>(names.size()));
    if (added) names.emplace_back(name);
    reader.last_asym = at->second;
    return at->second;
}

// Insertion code, element, charge and model, for the viewer output.
void take_extras(AtomSiteReader& reader, size_t i, const Value* symbol) {
    AtomTable& table = reader.loaded.table;
    std::string_view icode =
        fitting_text(reader, pick(reader, pdbx_pdb_ins_code), 1, "insertion code");
    table.icode[i] = icode.empty() ? ' ' : icode[0];
    if (!symbol || symbol->null || !element_of_symbol(symbol->text, table.element[i].data())) {
        element_of_atom_name(table.pdbn[i].data(), table.element[i].data());
    }
    const Value* charge = pick(reader, pdbx_formal_charge);
    int number = 0;
    if (charge && !charge->null) {
        auto [end, error] =
            std::from_chars(charge->text.data(), charge->text.data() + charge->text.size(), number);
        if (error != std::errc() || end != charge->text.data() + charge->text.size()) number = 0;
    }
    charge_of_number(number, table.charge[i].data());
    const Value* model = pick(reader, pdbx_pdb_model_num);
    int model_number = 0;
    if (model && !model->null) {
        auto [end, error] = std::from_chars(model->text.data(),
                                            model->text.data() + model->text.size(), model_number);
        if (error != std::errc() || end != model->text.data() + model->text.size()) {
            fail_value(reader, *model, "the model number is not a whole number");
        }
    }
    if (i == 0) reader.first_model = model_number;
    if (model_number != reader.first_model) reader.loaded.models = true;
    table.model[i] = model_number;
    table.asym[i] = asym_of(reader);
}

// The residue a row belongs to: chain, number, insertion code and name.
std::string residue_key(const AtomSiteReader& reader, std::string_view residue_name) {
    std::string key;
    for (const Value* value :
         {pick(reader, auth_asym_id, label_asym_id), pick(reader, auth_seq_id, label_seq_id),
          pick(reader, pdbx_pdb_ins_code)}) {
        if (value && !value->null) key += value->text;
        key += '\t';
    }
    key += residue_name;
    return key;
}

bool is_het_row(AtomSiteReader& reader, std::string_view residue_name) {
    std::string key = residue_key(reader, residue_name);
    if (key == reader.last_residue) return reader.last_residue_het;
    reader.last_residue = std::move(key);
    reader.last_residue_het = record_name_is_het(reader, residue_name);
    return reader.last_residue_het;
}

void take_row(AtomSiteReader& reader) {
    const AtomSiteReader& r = reader;
    const Value* atom = pick(r, auth_atom_id, label_atom_id);
    const Value* residue = pick(r, auth_comp_id, label_comp_id);
    const Value* chain = pick(r, auth_asym_id, label_asym_id);
    const Value* sequence = pick(r, auth_seq_id, label_seq_id);
    const Value* alt = pick(r, label_alt_id);
    const Value* symbol = pick(r, type_symbol);

    std::string_view atom_name = fitting_text(r, atom, 4, "atom name");
    std::string_view residue_name = fitting_text(r, residue, 3, "residue name");
    std::string_view chain_id = fitting_text(r, chain, 1, "chain identifier");
    std::string_view alt_id = fitting_text(r, alt, 1, "alternate location");
    int ires = sequence ? residue_number(r, *sequence) : 0;
    double x = coordinate(r, r.row[cartn_x], "x");
    double y = coordinate(r, r.row[cartn_y], "y");
    double z = coordinate(r, r.row[cartn_z], "z");
    double occ = occupancy_or_b(r, pick(r, occupancy), "occupancy", 1.0, false);
    double b = occupancy_or_b(r, pick(r, b_iso_or_equiv), "temperature factor", 50.0, true);

    // The PDB rendering writes alternate locations in upper case.
    char altloc = alt_id.empty()
                      ? ' '
                      : static_cast<char>(std::toupper(static_cast<unsigned char>(alt_id[0])));
    ++reader.loaded.atom_records;
    const bool het = is_het_row(reader, residue_name);
    if (altloc != ' ' && altloc != 'A') return;

    size_t i = add_entry(reader.loaded.table, reader.capacity, reader.name);
    AtomTable& table = reader.loaded.table;
    std::memcpy(table.recid[i].data(), het ? "HETATM" : "ATOM  ", 6);
    place_atom_name(atom_name, symbol && !symbol->null ? symbol->text : std::string_view(),
                    table.pdbn[i].data());
    // Right-justified in columns 18-20, as the PDB format writes it.
    std::memset(table.resn[i].data(), ' ', 3);
    std::copy(residue_name.begin(), residue_name.end(),
              table.resn[i].data() + 3 - residue_name.size());
    table.cid[i] = chain_id.empty() ? ' ' : chain_id[0];
    // PDB viewers need a chain for every ligand: a blank one becomes 9.
    if (table.cid[i] == ' ' && het) table.cid[i] = '9';
    table.ires[i] = ires;
    table.xat[i] = x;
    table.yat[i] = y;
    table.zat[i] = z;
    table.roc[i] = occ;
    table.rtf[i] = b;
    if (table.extras) take_extras(reader, i, symbol);
}

void require_coordinates(const AtomSiteReader& reader) {
    for (Item item : {cartn_x, cartn_y, cartn_z}) {
        if (reader.column_of[item] < 0) {
            fail_run(reader.name, "the atom records (_atom_site) have no _atom_site." +
                                      std::string(item == cartn_x   ? "Cartn_x"
                                                  : item == cartn_y ? "Cartn_y"
                                                                    : "Cartn_z") +
                                      " item");
        }
    }
}

template <typename Input>
size_t line_of(const Input& in) {
    return in.iterator().line;
}

template <typename Rule>
struct AtomSiteAction : pegtl::nothing<Rule> {};

template <>
struct AtomSiteAction<cif_rules::datablockname> {
    template <typename Input>
    static void apply(const Input&, AtomSiteReader& reader) {
        ++reader.blocks;
    }
};

template <>
struct AtomSiteAction<cif_rules::str_global> {
    template <typename Input>
    static void apply(const Input&, AtomSiteReader& reader) {
        ++reader.blocks;
    }
};

template <>
struct AtomSiteAction<cif_rules::framename> {
    template <typename Input>
    static void apply(const Input&, AtomSiteReader& reader) {
        reader.in_frame = true;
    }
};

template <>
struct AtomSiteAction<cif_rules::endframe> {
    template <typename Input>
    static void apply(const Input&, AtomSiteReader& reader) {
        reader.in_frame = false;
    }
};

template <>
struct AtomSiteAction<cif_rules::str_loop> {
    template <typename Input>
    static void apply(const Input&, AtomSiteReader& reader) {
        reader.loop_items.clear();
        reader.header_loop = false;
        reader.atom_loop = false;
        reader.column = 0;
        reader.entity_columns = {kNoItem, kNoItem};
    }
};

// 0 for _entity.id, 1 for _entity.type, else kNoItem.
int entity_item_of_tag(std::string_view tag) {
    if (starts_with_lower(tag, "_entity.")) {
        std::string_view rest = tag.substr(8);
        if (rest.size() == 2 && starts_with_lower(rest, "id")) return 0;
        if (rest.size() == 4 && starts_with_lower(rest, "type")) return 1;
    }
    return kNoItem;
}

template <>
struct AtomSiteAction<cif_rules::loop_tag> {
    template <typename Input>
    static void apply(const Input& in, AtomSiteReader& reader) {
        std::string_view tag(in.begin(), in.size());
        if (reader.keep_header && in_first_block(reader) && is_header_tag(tag)) {
            if (!reader.header_loop) reader.loaded.header += "loop_\n";
            reader.header_loop = true;
            reader.loaded.header.append(tag);
            reader.loaded.header += '\n';
        }
        if (in_first_block(reader)) {
            int entity_item = entity_item_of_tag(tag);
            if (entity_item != kNoItem) {
                reader.entity_columns[static_cast<size_t>(entity_item)] =
                    static_cast<int>(reader.loop_items.size());
            }
        }
        int item = kNoItem;
        if (in_first_block(reader) && is_atom_site_tag(tag) && !reader.atom_items_seen) {
            reader.atom_loop = true;
            item = item_of_tag(tag);
        }
        reader.loop_items.push_back(item);
    }
};

void take_entity_value(AtomSiteReader& reader, std::string_view raw) {
    size_t width = reader.loop_items.size();
    for (size_t k = 0; k < 2; ++k) {
        if (static_cast<size_t>(reader.entity_columns[k]) == reader.column) {
            Value value;
            store_value(value, raw, 0);
            reader.entity_values[k] = value.text;
        }
    }
    if (++reader.column == width) {
        reader.column = 0;
        note_entity(reader, reader.entity_values[0], reader.entity_values[1]);
    }
}

template <>
struct AtomSiteAction<cif_rules::loop_value> {
    template <typename Input>
    static void apply(const Input& in, AtomSiteReader& reader) {
        if (!reader.atom_loop) {
            if (reader.header_loop) {
                reader.loaded.header.append(in.begin(), in.size());
                reader.loaded.header += '\n';
            }
            if (reader.entity_columns[0] != kNoItem && reader.entity_columns[1] != kNoItem) {
                take_entity_value(reader, std::string_view(in.begin(), in.size()));
            }
            return;
        }
        if (reader.column == 0 && !reader.atom_rows_seen) {
            // The first row: the loop's columns are known now.
            reader.column_of.fill(kNoItem);
            for (size_t c = 0; c < reader.loop_items.size(); ++c) {
                if (reader.loop_items[c] != kNoItem) {
                    reader.column_of[static_cast<size_t>(reader.loop_items[c])] =
                        static_cast<int>(c);
                }
            }
            require_coordinates(reader);
            reader.atom_rows_seen = true;
        }
        int item = reader.loop_items[reader.column];
        if (item != kNoItem) {
            store_value(reader.row[static_cast<size_t>(item)],
                        std::string_view(in.begin(), in.size()), line_of(in));
        }
        reader.last_value_line = line_of(in);
        if (++reader.column == reader.loop_items.size()) {
            reader.column = 0;
            take_row(reader);
        }
    }
};

template <>
struct AtomSiteAction<cif_rules::loop> {
    template <typename Input>
    static void apply(const Input& in, AtomSiteReader& reader) {
        if (!reader.atom_loop) return;
        reader.atom_items_seen = true;
        reader.atom_loop = false;
        if (reader.column != 0) {
            (void)in;
            fail_run(reader.name, "line " + std::to_string(reader.last_value_line) +
                                      ": the atom records (_atom_site) end inside a row: " +
                                      std::to_string(reader.column) + " of its " +
                                      std::to_string(reader.loop_items.size()) + " values");
        }
    }
};

template <>
struct AtomSiteAction<cif_rules::item_tag> {
    template <typename Input>
    static void apply(const Input& in, AtomSiteReader& reader) {
        std::string_view tag(in.begin(), in.size());
        reader.pair_item = kNoItem;
        reader.header_pair_tag.clear();
        if (reader.keep_header && in_first_block(reader) && is_header_tag(tag)) {
            reader.header_pair_tag = tag;
        }
        reader.entity_column = in_first_block(reader) ? entity_item_of_tag(tag) : kNoItem;
        reader.cell_item = kNoItem;
        for (size_t k = 0; k < kCellTags.size() && in_first_block(reader); ++k) {
            if (tag.size() == kCellTags[k].size() && starts_with_lower(tag, kCellTags[k])) {
                reader.cell_item = static_cast<int>(k);
            }
        }
        if (!in_first_block(reader) || !is_atom_site_tag(tag) || reader.atom_items_seen) return;
        reader.pair_item = item_of_tag(tag);
    }
};

template <>
struct AtomSiteAction<cif_rules::item_value> {
    template <typename Input>
    static void apply(const Input& in, AtomSiteReader& reader) {
        if (reader.entity_column != kNoItem) {
            // One entity given as pairs: its type comes after its id.
            Value value;
            store_value(value, std::string_view(in.begin(), in.size()), 0);
            reader.entity_values[static_cast<size_t>(reader.entity_column)] = value.text;
            if (reader.entity_column == 1) {
                note_entity(reader, reader.entity_values[0], reader.entity_values[1]);
            }
            reader.entity_column = kNoItem;
        }
        if (!reader.header_pair_tag.empty()) {
            // On a line of its own: a text field must start its line.
            reader.loaded.header += reader.header_pair_tag + "\n";
            reader.loaded.header.append(in.begin(), in.size());
            reader.loaded.header += '\n';
            reader.header_pair_tag.clear();
        }
        if (reader.cell_item != kNoItem) {
            Value value;
            store_value(value, std::string_view(in.begin(), in.size()), 0);
            if (!value.null) reader.cell[static_cast<size_t>(reader.cell_item)] = value.text;
            reader.cell_item = kNoItem;
        }
        if (reader.pair_item == kNoItem) return;
        size_t item = static_cast<size_t>(reader.pair_item);
        store_value(reader.row[item], std::string_view(in.begin(), in.size()), line_of(in));
        reader.pair_given[item] = true;
        reader.pair_item = kNoItem;
    }
};

// A file of one atom may give its _atom_site items as name-value pairs.
void take_pair_row(AtomSiteReader& reader) {
    bool any = false;
    for (size_t item = 0; item < kItems; ++item) {
        reader.column_of[item] = reader.pair_given[item] ? static_cast<int>(item) : kNoItem;
        any = any || reader.pair_given[item];
    }
    if (!any) return;
    require_coordinates(reader);
    reader.atom_rows_seen = true;
    take_row(reader);
}

// The text of the input for the grammar's buffer, as much as it asks for.
// The grammar asks for a few dozen bytes at a time: they come from a large
// block read at once.
struct TextReader {
    InputBytes* input;
    std::unique_ptr<char[]> block;
    size_t begin = 0;
    size_t end = 0;
    size_t operator()(char* buffer, size_t length) {
        size_t given = 0;
        while (given < length) {
            if (begin == end) {
                constexpr size_t kBlock = size_t{1} << 20;
                if (!block) block.reset(new char[kBlock]);
                begin = 0;
                end = read_input_bytes(*input, block.get(), kBlock);
                if (end == 0) break;
            }
            size_t n = std::min(length - given, end - begin);
            std::memcpy(buffer + given, block.get() + begin, n);
            begin += n;
            given += n;
        }
        return given;
    }
};

// The grammar keeps everything since the last value it finished in this
// buffer; only a longer value than this (a text field of megabytes) fails.
constexpr size_t kLongestValue = size_t{8} << 20;

// The cell and space group as a CRYST1 record; empty without a cell.
std::string cryst1_record(const AtomSiteReader& reader) {
    char line[80];
    std::memset(line, ' ', sizeof line);
    std::memcpy(line, "CRYST1", 6);
    const int columns[6][3] = {{6, 9, 3},  {15, 9, 3}, {24, 9, 3},
                               {33, 7, 2}, {40, 7, 2}, {47, 7, 2}};
    for (size_t k = 0; k < 6; ++k) {
        std::optional<double> value = cif_number(reader.cell[k]);
        if (!value) {
            if (k < 3) return {};
            value = 90.0;
        }
        format_real_field(*value, columns[k][1], columns[k][2], line + columns[k][0]);
    }
    std::string_view group = !reader.cell[7].empty()   ? std::string_view(reader.cell[7])
                             : !reader.cell[8].empty() ? std::string_view(reader.cell[8])
                                                       : std::string_view("P 1");
    std::memcpy(line + 55, group.data(), std::min<size_t>(group.size(), 11));
    std::string_view z = reader.cell[6];
    if (!z.empty() && z.size() <= 4) std::memcpy(line + 70 - z.size(), z.data(), z.size());
    return std::string(line, sizeof line);
}

}  // namespace

LoadedStructure load_mmcif_atoms(InputBytes& input, bool extras, bool header) {
    AtomSiteReader reader;
    reader.loaded.table.extras = extras;
    reader.loaded.mmcif = true;
    reader.keep_header = header;
    if (reader.keep_header) reader.loaded.header = "data_header\n";
    reader.name = input.name;
    reader.column_of.fill(kNoItem);
    rewind_input_bytes(input);
    pegtl::buffer_input<TextReader> text(input.name, kLongestValue, TextReader{&input, {}});
    try {
        pegtl::parse<cif_rules::file, AtomSiteAction, gemmi::cif::Errors>(text, reader);
    } catch (const pegtl::parse_error& error) {
        size_t line = error.positions().empty() ? 0 : error.positions().front().line;
        fail_run(input.name, "line " + std::to_string(line) +
                                 ": not valid mmCIF: " + std::string(error.message()));
    } catch (const std::overflow_error&) {
        fail_run(input.name, "line " + std::to_string(text.line()) +
                                 ": not readable: a value longer than " +
                                 std::to_string(kLongestValue >> 20) + " MiB");
    }
    if (!reader.atom_rows_seen && !reader.atom_items_seen) take_pair_row(reader);
    if (!reader.atom_rows_seen) {
        fail_run(input.name, "no atom records (_atom_site) in this mmCIF file");
    }
    fit_table(reader.loaded.table, input.name);
    if (extras || header) reader.loaded.cryst1 = cryst1_record(reader);
    return std::move(reader.loaded);
}

bool starts_with_lower(std::string_view text, std::string_view lower_case) {
    if (text.size() < lower_case.size()) return false;
    for (size_t i = 0; i < lower_case.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower_case[i]) return false;
    }
    return true;
}
