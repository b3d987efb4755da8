/*
 * Checks the given SCALE values and lays them out as fixed-column records. Both functions take the
 * values row by row, four to a row, and format them with the same field table. The writer does no
 * checking of its own, so the check has to come before it.
 */
#include "pdb/scale_records.hpp"

#include <cmath>
#include <cstring>

#include "columns/crystal_columns.hpp"
#include "columns/fields.hpp"

std::string scale_fault(const GivenScale& scale, bool pdb) {
    for (size_t k = 0; k < scale.values.size(); ++k) {
        // Index 7 gives 7 / 4 + 1 = 2 and, below, 7 % 4 = 3: the last field of SCALE2.
        const std::string which =
            "its SCALE" + std::to_string(k / 4 + 1) + " value '" + scale.values[k] + "'";
        const double value = scale.numbers[k];
        if (!std::isfinite(value)) return which + " is not a number";
        char field[16];
        const RecordField& columns = kScaleFields[k % 4];
        format_real_field(value, columns.width, columns.decimals, field);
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
        char line[field_offset(kScaleFields[3]) + kScaleFields[3].width];
        // Blanks first, since the fields need not touch each other.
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
