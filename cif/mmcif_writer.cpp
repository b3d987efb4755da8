#include "cif/mmcif_writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/decimal.hpp"
#include "base/text.hpp"
#include "cif/atom_site.hpp"
#include "cif/cell.hpp"
#include "cif/tokens.hpp"
#include "columns/crystal_columns.hpp"
#include "columns/fields.hpp"

namespace {

// The value of a fixed-width name field ("O5' ", "FE"): "?" when blank.
char* put_name(char* out, const char* field, size_t width) {
    std::string_view text = trimmed(std::string_view(field, width));
    if (text.empty()) {
        *out = '?';
        return out + 1;
    }
    return put_value(out, text);
}

// Bytes that start a value every reader takes as it stands, whatever
// follows (reads_as_plain_value's first test, and no reserved word), that
// is more than "." or "?".
constexpr auto kPlainFirst = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x21; c < 0x7f; ++c) plain[static_cast<size_t>(c)] = true;
    for (char c : std::string_view("_$#'\";[]dlgsDLGS.?")) {
        plain[static_cast<unsigned char>(c)] = false;
    }
    return plain;
}();

// put_name of a field of at most kWrite bytes, as most are: a plain value
// is copied by kWrite bytes at once, which the row's room for the field
// (the value as a text field, 5 bytes more) holds; the bytes past the value
// are written over by what follows. Anything else goes the general way.
template <size_t kWrite>
[[gnu::always_inline]] inline char* put_short_name(char* out, const char* field, size_t width) {
    static_assert(kWrite >= 1 && kWrite <= 8);
    if (width > kWrite) return put_name(out, field, width);
    // The field's bytes in one word, blanks behind it, the first byte lowest.
    uint64_t bytes = 0;
    for (size_t k = 0; k < kWrite; ++k) {
        const uint64_t byte = k < width ? static_cast<unsigned char>(field[k]) : uint64_t{' '};
        bytes |= byte << (8 * k);
    }
    constexpr uint64_t kBlanks = 0x2020202020202020u >> (64 - 8 * kWrite);
    const uint64_t other = bytes ^ kBlanks;  // zero bytes where the field is blank
    if (other == 0) {
        *out = '?';
        return out + 1;
    }
    const size_t first = static_cast<size_t>(std::countr_zero(other)) / 8;
    const size_t end = 8 - static_cast<size_t>(std::countl_zero(other)) / 8;
    // "." and "?" alone, a mark, a quote or a reserved word's letter first,
    // a blank inside or a byte out of '!'..'~' go the general way.
    bool plain = kPlainFirst[(bytes >> (8 * first)) & 0xff];
    for (size_t k = 0; k < kWrite; ++k) {
        const unsigned char byte = static_cast<unsigned char>(bytes >> (8 * k));
        plain = plain && (k < first || k >= end || is_cif_nonblank(byte));
    }
    if (!plain) return put_name(out, field, width);
    const uint64_t value = bytes >> (8 * first);
    unsigned char text[8];
    for (size_t k = 0; k < 8; ++k) text[k] = static_cast<unsigned char>(value >> (8 * k));
    std::memcpy(out, text, kWrite);
    return out + (end - first);
}

// The blanks before the digits in kRealFieldTexts.whole's four columns.
constexpr auto kWholeBlanks = [] {
    std::array<uint8_t, 10000> blanks{};
    for (size_t v = 0; v < blanks.size(); ++v)
        blanks[v] = v < 10 ? 3 : v < 100 ? 2 : v < 1000 ? 1 : 0;
    return blanks;
}();

// put_real where the fast path does not serve.
[[gnu::noinline]] char* put_real_general(char* out, double value, int d) {
    const int w = 5 + d;
    char field[11];
    format_real_field(value, w, d, field);
    if (field[0] != '*') {
        int start = 0;
        while (field[start] == ' ') ++start;
        return put_text(out, std::string_view(field + start, static_cast<size_t>(w - start)));
    }
    if (!std::isfinite(value)) {
        *out = '?';
        return out + 1;
    }
    // Past 24 characters in fixed notation, the shortest exact form.
    auto fixed = std::to_chars(out, out + 24, value, std::chars_format::fixed, d);
    if (fixed.ec == std::errc()) return fixed.ptr;
    return std::to_chars(out, out + 24, value).ptr;
}

// d decimals (up to 6: the crystal frame's), rounded on the exact binary
// value as the PDB columns round them, without the columns' blanks; any size.
[[gnu::always_inline]] inline char* put_real(char* out, double value, int d) {
    // Four integer columns: the fields' fast path as format_real_field
    // takes it, written without the blanks at once (8 bytes, which the
    // row's room for a number holds; the bytes past it are written over).
    if (d >= 1 && d <= 3) {
        const double scaled = std::fabs(value) * kPow10[d];
        if (scaled < 1073741824.0) {
            const uint32_t whole = static_cast<uint32_t>(scaled);
            const double fraction = scaled - static_cast<double>(whole);
            const uint32_t rounded = whole + (fraction > 0.5 ? 1 : 0);
            const uint32_t integer = rounded / kPow10Int[d];
            const bool negative = std::signbit(value);
            if (!(fraction > 0.5 - 1e-6 && fraction < 0.5 + 1e-6) &&
                integer < (negative ? 1000u : 10000u)) {
                const uint32_t decimals = rounded - integer * kPow10Int[d];
                // The eight columns in one word, the first lowest, moved
                // past the blanks.
                uint32_t whole_text;
                uint32_t fraction_text;
                std::memcpy(&whole_text,
                            negative ? kRealFieldTexts.negative_whole[integer]
                                     : kRealFieldTexts.whole[integer],
                            4);
                std::memcpy(&fraction_text, kRealFieldTexts.fraction[decimals * kPow10Int[3 - d]],
                            4);
                const size_t blanks = kWholeBlanks[integer] - (negative ? 1u : 0u);
                const uint64_t text =
                    (uint64_t{whole_text} | uint64_t{fraction_text} << 32) >> (8 * blanks);
                std::memcpy(out, &text, 8);
                return out + (4 - blanks) + static_cast<size_t>(d) + 1;
            }
        }
    }
    return put_real_general(out, value, d);
}

// More decimals than the least: `extra` more, or (7) the shortest form that
// reads back, with `least` at least.
char* put_more_decimals(char* out, double value, int least, int extra) {
    if (!std::isfinite(value)) return put_real(out, value, least);
    if (extra < 7) {
        auto fixed = std::to_chars(out, out + 24, value, std::chars_format::fixed, least + extra);
        if (fixed.ec == std::errc()) return fixed.ptr;
        return std::to_chars(out, out + 24, value).ptr;
    }
    auto shortest = std::to_chars(out, out + 24, value, std::chars_format::fixed);
    if (shortest.ec != std::errc()) return std::to_chars(out, out + 24, value).ptr;
    const std::string_view written(out, static_cast<size_t>(shortest.ptr - out));
    const size_t point = written.find('.');
    const size_t decimals = point == std::string_view::npos ? 0 : written.size() - point - 1;
    if (decimals < static_cast<size_t>(least)) return put_real(out, value, least);
    return shortest.ptr;
}

// A number with the decimals its input gave: `least`, and `extra` more
// (extra_decimals; 7, more than 6: the shortest form that reads back, with
// `least` at least).
[[gnu::always_inline]] inline char* put_given_real(char* out, double value, int least, int extra) {
    if (extra == 0) return put_real(out, value, least);
    return put_more_decimals(out, value, least, extra);
}

// A value written before in the row, again: a short one by 8 bytes at
// once, which the rows after it hold and the room for a name too.
[[gnu::always_inline]] inline char* put_again(char* out, std::string_view written) {
    if (written.size() > 8) return put_text(out, written);
    std::memcpy(out, written.data(), 8);
    return out + written.size();
}

// Below 10^8, as serials and residue numbers are, in at most two words of
// four columns (8 bytes at once, which the row's room for a number holds).
[[gnu::always_inline]] inline char* put_int(char* out, long long value) {
    if (value < 0 || value >= 100000000) return std::to_chars(out, out + 24, value).ptr;
    const auto number = static_cast<uint32_t>(value);
    const uint32_t high = number / 10000;
    const uint32_t low = number - high * 10000;
    uint32_t low_text;
    std::memcpy(&low_text, kRealFieldTexts.whole[low], 4);
    if (high == 0) {
        const size_t blanks = kWholeBlanks[low];
        const uint32_t text = low_text >> (8 * blanks);
        std::memcpy(out, &text, 4);
        return out + 4 - blanks;
    }
    uint32_t high_text;
    std::memcpy(&high_text, kRealFieldTexts.whole[high], 4);
    // The low four digits with their blanks as zeros (0x20 | 0x10 is '0').
    low_text |= 0x10101010u;
    const size_t blanks = kWholeBlanks[high];
    const uint64_t text = (uint64_t{high_text} | uint64_t{low_text} << 32) >> (8 * blanks);
    std::memcpy(out, &text, 8);
    return out + 8 - blanks;
}

}  // namespace

// The items of a row, in the loop's order.
constexpr AtomSiteItem kRowItems[] = {
    AtomSiteItem::group_pdb,
    AtomSiteItem::id,
    AtomSiteItem::type_symbol,
    AtomSiteItem::label_atom_id,
    AtomSiteItem::label_alt_id,
    AtomSiteItem::label_comp_id,
    AtomSiteItem::label_asym_id,
    AtomSiteItem::label_entity_id,
    AtomSiteItem::label_seq_id,
    AtomSiteItem::pdbx_pdb_ins_code,
    AtomSiteItem::cartn_x,
    AtomSiteItem::cartn_y,
    AtomSiteItem::cartn_z,
    AtomSiteItem::occupancy,
    AtomSiteItem::b_iso_or_equiv,
    AtomSiteItem::pdbx_formal_charge,
    AtomSiteItem::auth_seq_id,
    AtomSiteItem::auth_comp_id,
    AtomSiteItem::auth_asym_id,
    AtomSiteItem::auth_atom_id,
    AtomSiteItem::pdbx_pdb_model_num,
};

std::string mmcif_start(std::string_view name, const GivenCell* cell, const GivenScale* scale) {
    std::string text = "data_" + (name.empty() ? std::string("talven") : std::string(name));
    text += "\n#\n";
    // A PDB input's cell as its record writes it.
    const bool written = cell && (cell->record.empty() || cell->fields);
    if (written) {
        for (size_t k = 0; k < 6; ++k) {
            text += std::string(kCellTags[k]) + " ";
            if (cell->fields) {
                text += cif_value((*cell->fields)[k]);
            } else {
                char number[32];
                const char* end = put_real(number, cell->numbers[k], k < 3 ? 3 : 2);
                text.append(number, static_cast<size_t>(end - number));
            }
            text += "\n";
        }
        if (!cell->z.empty()) text += "_cell.Z_PDB " + cif_value(cell->z) + "\n";
        if (!cell->space_group.empty()) {
            text += "_symmetry.space_group_name_H-M " + cif_value(cell->space_group) + "\n";
        }
        text += "#\n";
    }
    if (scale && written) {
        for (size_t k = 0; k < scale->values.size(); ++k) {
            char number[32];
            const char* end =
                put_real(number, scale_number(*scale, k), kScaleFields[k % 4].decimals);
            text += std::string(kCellTags[kFirstScaleTag + k]) + " " +
                    std::string(number, static_cast<size_t>(end - number)) + "\n";
        }
        text += "#\n";
    }
    text += "loop_\n";
    for (AtomSiteItem item : kRowItems) {
        text += kAtomSite;
        text += info_of(item).tag;
        text += '\n';
    }
    return text;
}

// A row's values, in the order of kRowItems; each is put where its item's
// name stands.
size_t put_atom_site_row(char* row, const AtomTable& table, size_t i, double x, double y, double z,
                         double occupancy, long long id, std::string_view asym,
                         std::string_view chain, int model) {
    char* p = row;
    // group_PDB
    p = put_text(p, table.hetatm[i] ? "HETATM " : "ATOM ");
    // id
    p = put_int(p, id);
    *p++ = ' ';
    // type_symbol
    const bool extras = table.extras;
    p = extras ? put_short_name<2>(p, table.element[i].data(), 2) : put_text(p, "?");
    *p++ = ' ';
    // label_atom_id
    char* atom_name = p;
    p = has_long_atom_name(table, i)
            ? put_value(p, table.long_texts[index_of_three(table.atom_name[i].data() + 1)])
            : put_short_name<8>(p, table.atom_name[i].data(), 4);
    const std::string_view atom(atom_name, static_cast<size_t>(p - atom_name));
    // label_alt_id: every atom once
    p = put_text(p, " . ");
    // label_comp_id
    char* residue_name = p;
    char residue_text[5];
    std::memcpy(residue_text, table.residue_name[i].data(), 3);
    if (extras) {
        std::memcpy(residue_text + 3, table.residue_name_tail[i].data(), 2);
    } else {
        std::memcpy(residue_text + 3, "  ", 2);
    }
    p = put_short_name<8>(p, residue_text, 5);
    const std::string_view residue(residue_name, static_cast<size_t>(p - residue_name));
    *p++ = ' ';
    // label_asym_id: the segment
    p = put_short_name<8>(p, asym.data(), asym.size());
    // label_entity_id unknown, label_seq_id none
    p = put_text(p, " ? . ");
    // pdbx_PDB_ins_code
    p = extras ? put_short_name<1>(p, &table.icode[i], 1) : put_text(p, "?");
    *p++ = ' ';
    // Cartn_x, Cartn_y, Cartn_z, occupancy, B_iso_or_equiv: with the
    // decimals the input gave; a copy's moved coordinates, which a rotation
    // mixes, each with the most of the three
    const uint16_t decimals = extras ? table.decimals[i] : 0;
    int x_extra = extra_decimals(decimals, DecimalsOf::x);
    int y_extra = extra_decimals(decimals, DecimalsOf::y);
    int z_extra = extra_decimals(decimals, DecimalsOf::z);
    if (decimals != 0 && (x != table.x[i] || y != table.y[i] || z != table.z[i])) {
        x_extra = y_extra = z_extra = std::max({x_extra, y_extra, z_extra});
    }
    p = put_given_real(p, x, 3, x_extra);
    *p++ = ' ';
    p = put_given_real(p, y, 3, y_extra);
    *p++ = ' ';
    p = put_given_real(p, z, 3, z_extra);
    *p++ = ' ';
    p = put_given_real(p, occupancy, 2, extra_decimals(decimals, DecimalsOf::occupancy));
    *p++ = ' ';
    p = put_given_real(p, table.b_factor[i], 2, extra_decimals(decimals, DecimalsOf::b_factor));
    *p++ = ' ';
    // pdbx_formal_charge
    const char* charge = extras ? table.charge[i].data() : "  ";
    if (charge[0] >= '1' && charge[0] <= '9' && (charge[1] == '+' || charge[1] == '-')) {
        if (charge[1] == '-') *p++ = '-';
        *p++ = charge[0];
    } else {
        *p++ = '?';
    }
    *p++ = ' ';
    // auth_seq_id
    p = put_int(p, table.residue_number[i]);
    *p++ = ' ';
    // auth_comp_id
    p = put_again(p, residue);
    *p++ = ' ';
    // auth_asym_id: the chain
    p = put_short_name<8>(p, chain.data(), chain.size());
    *p++ = ' ';
    // auth_atom_id
    p = put_again(p, atom);
    *p++ = ' ';
    // pdbx_PDB_model_num
    p = put_int(p, model);
    *p++ = '\n';
    return static_cast<size_t>(p - row);
}

namespace {

// Copy k's "-k", made once per copy on each thread that writes rows.
struct CopySuffix {
    int copy = 0;
    char text[kCopySuffix];
    size_t length = 0;
};

const CopySuffix& suffix_of(int copy) {
    thread_local CopySuffix suffix;
    if (suffix.copy != copy) {
        suffix.copy = copy;
        suffix.length = put_copy_name(suffix.text, std::string_view(), copy);
    }
    return suffix;
}

// Entry i's chain as copy `copy` names it (auth_asym_id; the first copy's
// four columns, which the row trims), and the chain that its segment
// identifiers start with, its blanks left out.
// A chain of more than one character (a blank inside, or longer than the
// four columns) is named as the file gives it, in `long_chain`.
struct CopyChain {
    char chain[4 + kCopySuffix];
    size_t chain_length = 4;
    char asym[4 + kCopySuffix];
    size_t asym_length = 1;
    std::string long_chain;
};

std::string_view chain_named(const CopyChain& named) {
    if (!named.long_chain.empty()) return named.long_chain;
    return {named.chain, named.chain_length};
}

void name_chain_of_copy(CopyChain& named, const AtomTable& table, size_t i, int copy) {
    if (has_chain_tail(table, i)) {
        std::string chain = chain_of(table, i);
        if (copy > 1) {
            const std::string_view bare = trimmed(chain);
            chain = std::string(bare) + std::string(suffix_of(copy).text, suffix_of(copy).length);
        }
        named.long_chain = std::move(chain);
        return;
    }
    char* field = named.chain;
    field[0] = table.chain[i];
    field[1] = field[2] = field[3] = ' ';
    if (table.extras) {
        for (size_t k = 0; k < 3; ++k) field[k + 1] = table.chain_tail[i][k];
    }
    named.asym[0] = field[0];
    if (field[1] != ' ') {
        for (size_t k = 1; k < 4; ++k) {
            if (field[k] != ' ') named.asym[named.asym_length++] = field[k];
        }
    }
    if (copy <= 1) return;
    // Copy k's without blanks around, "-k" behind.
    size_t first = 0;
    size_t last = 4;
    while (first < last && field[first] == ' ') ++first;
    while (last > first && field[last - 1] == ' ') --last;
    named.chain_length = 0;
    for (size_t k = first; k < last; ++k) field[named.chain_length++] = field[k];
    if (named.asym[0] == ' ') {
        for (size_t k = 1; k < named.asym_length; ++k) named.asym[k - 1] = named.asym[k];
        --named.asym_length;
    }
    const CopySuffix& suffix = suffix_of(copy);
    for (size_t k = 0; k < suffix.length; ++k) {
        field[named.chain_length++] = suffix.text[k];
        named.asym[named.asym_length++] = suffix.text[k];
    }
}

size_t put_row_of_model(char* row, const AtomTable& table, size_t i, double x, double y, double z,
                        double occupancy, int nser, const char* segl, int copy, int model) {
    CopyChain named;
    name_chain_of_copy(named, table, i, copy);
    char asym[4 + kCopySuffix + 1 + kSegmentLabel];
    if (!named.long_chain.empty()) {
        std::string long_asym(named.long_chain.size() + 1 + kSegmentLabel, ' ');
        long_asym.resize(put_mmcif_segment_id(long_asym.data(), named.long_chain, segl));
        return put_atom_site_row(row, table, i, x, y, z, occupancy, nser, long_asym,
                                 chain_named(named), model);
    }
    const size_t length =
        put_mmcif_segment_id(asym, std::string_view(named.asym, named.asym_length), segl);
    return put_atom_site_row(row, table, i, x, y, z, occupancy, nser,
                             std::string_view(asym, length), chain_named(named), model);
}

// A structure of one model: model 1.
size_t put_row(char* row, const AtomTable& table, size_t i, double x, double y, double z,
               double occupancy, int nser, const char* segl, int copy) {
    return put_row_of_model(row, table, i, x, y, z, occupancy, nser, segl, copy, 1);
}

// Of several: the model number as read, whatever it is (0 and below
// included), so that no two models merge.
size_t put_model_row(char* row, const AtomTable& table, size_t i, double x, double y, double z,
                     double occupancy, int nser, const char* segl, int copy) {
    return put_row_of_model(row, table, i, x, y, z, occupancy, nser, segl, copy, table.model[i]);
}

// The input's segment identifier as label_asym_id, where it gives one
// (copy k's with "-k").
template <bool kModels>
size_t put_row_keeping_segid(char* row, const AtomTable& table, size_t i, double x, double y,
                             double z, double occupancy, int nser, const char* segl, int copy) {
    const int model = kModels ? table.model[i] : 1;
    if (!has_input_segid(table, i)) {
        return put_row_of_model(row, table, i, x, y, z, occupancy, nser, segl, copy, model);
    }
    CopyChain named;
    name_chain_of_copy(named, table, i, copy);
    return put_atom_site_row(row, table, i, x, y, z, occupancy, nser,
                             copy_name(input_segid_of(table, i), copy), chain_named(named), model);
}

size_t put_no_ter(char*, const AtomTable&, size_t, int) {
    return 0;
}

}  // namespace

void write_mmcif_start(OutputBuffer& output, std::string_view name, const GivenCell* cell,
                       const GivenScale* scale) {
    const std::string text = mmcif_start(name, cell, scale);
    put_output_text(output, text);  // a space group's name may be of any length
}

void write_entries_for_mmcif(OutputBuffer& output, const AtomTable& table, size_t begin, size_t end,
                             LineNumbers& numbering, const EntrySelection& selection,
                             const Motion& motion, bool models) {
    static const LineStyle kRows = {kLongestAtomSiteRow, 0,    put_row, put_no_ter,
                                    mmcif_segment_label, false};
    static const LineStyle kModelRows = {kLongestAtomSiteRow, 0,    put_model_row, put_no_ter,
                                         mmcif_segment_label, false};
    static const LineStyle kKeepingSegids = {kLongestAtomSiteRow,          0,
                                             put_row_keeping_segid<false>, put_no_ter,
                                             mmcif_segment_label,          false};
    static const LineStyle kModelsKeepingSegids = {kLongestAtomSiteRow,         0,
                                                   put_row_keeping_segid<true>, put_no_ter,
                                                   mmcif_segment_label,         false};
    const bool of_models = models && table.extras;
    LineStyle style = numbering.keep_segids ? (of_models ? kModelsKeepingSegids : kKeepingSegids)
                                            : (of_models ? kModelRows : kRows);
    // Long names: the atom's twice, the chain's in label_asym_id and
    // auth_asym_id, each at most as a text field, a copy's chain with its
    // suffix.
    size_t longest = 0;
    for (const std::string& text : table.long_texts) longest = std::max(longest, text.size());
    if (longest > 0) {
        style.atom_line += 4 * (longest + 6) + 2 * kCopySuffix;
        hold_lines_of(output, style.atom_line);
    }
    write_entry_lines(output, table, begin, end, selection, motion, style, numbering);
}

void write_mmcif_end(OutputBuffer& output) {
    std::memcpy(reserve_output(output, 2), "#\n", 2);
}
