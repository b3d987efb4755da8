/*
 * Turns crystal lines of a PDB file into GivenCell and GivenScale, and turns those back into
 * fixed-column text. Reading keeps both the text of a field and the number parsed from it, so a
 * fault can be reported in the input's own words. On the way out a CRYST1 line that was read goes
 * back verbatim, while a cell without one is formatted from its numbers. The twelve SCALE values
 * sit row after row, four to a row, and scale_fault judges them in the same columns that
 * scale_records fills.
 */
#include "pdb/crystal_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/decimal.hpp"
#include "base/text.hpp"
#include "columns/crystal_columns.hpp"
#include "columns/fields.hpp"

namespace {

// A CRYST1 field: blanks read as 0 (a record cut short gives no cell), and
// a value that is not a number as NaN.
double cryst1_number(std::string_view record, const RecordField& columns) {
    char text[16];
    read_text_field(record, columns.first_col, columns.width, text);
    const std::string_view field = trimmed_spaces({text, static_cast<size_t>(columns.width)});
    // Blank has to be told from unreadable before parsing, since both would otherwise end as NaN.
    if (field.empty()) return 0;
    std::optional<double> value = parse_decimal_real(field, 0, 0);
    return value ? *value : NAN;
}

}  // namespace

GivenCell cell_of_cryst1(std::string_view record) {
    GivenCell cell;
    cell.record = std::string(record.substr(0, 80));
    for (size_t k = 0; k < 6; ++k) cell.numbers[k] = cryst1_number(record, kCellFields[k]);
    // Without this the optional stays empty, so a reader can tell a record lacking its cell fields
    // from one whose fields read as 0.
    if (holds_cell_fields(record)) {
        cell.fields.emplace();
        for (size_t k = 0; k < 6; ++k) {
            (*cell.fields)[k] = std::string(trimmed(field_bytes(record, kCellFields[k])));
        }
    }
    cell.z = std::string(trimmed(field_bytes(record, kCellZField)));
    cell.space_group = std::string(trimmed(field_bytes(record, kSpaceGroupField)));
    return cell;
}

void note_scale_record(std::string_view line, GivenScale& scale) {
    // The sixth character picks the row: SCALE2 gives row 1, whose values take indexes 4 to 7.
    if (line.size() < 6 || line[5] < '1' || line[5] > '3') return;
    const size_t row = static_cast<size_t>(line[5] - '1');
    for (size_t k = 0; k < 4; ++k) {
        // One non-blank value claims the row, so a repeated record changes nothing; a row whose
        // four fields were blank can still be filled later.
        if (!scale.values[4 * row + k].empty()) return;
    }
    for (size_t k = 0; k < 4; ++k) {
        const RecordField& columns = kScaleFields[k];
        char text[16];
        read_text_field(line, columns.first_col, columns.width, text);
        // A blank field is no value: the frame is incomplete.
        scale.values[4 * row + k] =
            std::string(trimmed(std::string_view(text, static_cast<size_t>(columns.width))));
        // Text and number share an index; NaN stands for a blank or unreadable field, which
        // scale_fault then reports with its text.
        scale.numbers[4 * row + k] =
            parse_decimal_real(scale.values[4 * row + k], 0, 0).value_or(NAN);
    }
}

std::string cryst1_record(const GivenCell& cell) {
    if (!cell.record.empty()) return cell.record;
    char line[80];
    std::memset(line, ' ', sizeof line);
    std::memcpy(line, "CRYST1", 6);
    for (size_t k = 0; k < 6; ++k) {
        const RecordField& field = kCellFields[k];
        format_real_field(cell.numbers[k], field.width, field.decimals, line + field_offset(field));
    }
    std::string_view group = cell.space_group;
    if (group.empty()) group = "P 1";
    std::memcpy(line + field_offset(kSpaceGroupField), group.data(),
                std::min<size_t>(group.size(), kSpaceGroupField.width));
    constexpr size_t kZEnd = field_offset(kCellZField) + kCellZField.width;
    // Z is right-adjusted by counting back from the field's end; a text wider than the field is
    // left out rather than cut to another number.
    if (!cell.z.empty() && cell.z.size() <= kCellZField.width) {
        std::memcpy(line + kZEnd - cell.z.size(), cell.z.data(), cell.z.size());
    }
    return std::string(line, sizeof line);
}

std::string scale_fault(const GivenScale& scale, bool pdb) {
    for (size_t k = 0; k < scale.values.size(); ++k) {
        const std::string which =
            "its SCALE" + std::to_string(k / 4 + 1) + " value '" + scale.values[k] + "'";
        const double value = scale.numbers[k];
        if (!std::isfinite(value)) return which + " is not a number";
        char field[16];
        const RecordField& columns = kScaleFields[k % 4];
        format_real_field(value, columns.width, columns.decimals, field);
        // A leading asterisk is how format_real_field shows that the rounded value is too wide, so
        // the test covers rounding as well as size.
        if (pdb && field[0] == '*') {
            return which + " does not fit the PDB format's SCALE record (" +
                   std::to_string(columns.width) +
                   " columns); write an output ending in .cif to keep the cell";
        }
    }
    return "";
}

std::string scale_records(const GivenScale& scale) {
    std::string text;
    for (size_t row = 0; row < 3; ++row) {
        // The line ends with the fourth field's last column, so no trailing blanks are written
        // after it.
        char line[field_offset(kScaleFields[3]) + kScaleFields[3].width];
        std::memset(line, ' ', sizeof line);
        std::memcpy(line, "SCALE", 5);
        line[5] = static_cast<char>('1' + row);
        for (size_t k = 0; k < 4; ++k) {
            const size_t at = 4 * row + k;
            const RecordField& columns = kScaleFields[k];
            format_real_field(scale_number(scale, at), columns.width, columns.decimals,
                              line + field_offset(columns));
        }
        text.append(line, sizeof line);
        text += '\n';
    }
    return text;
}
