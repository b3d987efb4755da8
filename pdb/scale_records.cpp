#include "pdb/scale_records.hpp"

#include <cmath>
#include <cstring>

#include "columns/fields.hpp"

std::string scale_fault(const GivenScale& scale, bool pdb) {
    for (size_t k = 0; k < scale.values.size(); ++k) {
        const std::string which =
            "its SCALE" + std::to_string(k / 4 + 1) + " value '" + scale.values[k] + "'";
        const double value = scale.numbers[k];
        if (!std::isfinite(value)) return which + " is not a number";
        char field[10];
        format_real_field(value, 10, scale_decimals(k), field);
        if (pdb && field[0] == '*') {
            return which +
                   " does not fit the PDB format's SCALE record (10 columns); write an output "
                   "ending in .cif to keep the cell";
        }
    }
    return "";
}

std::string scale_records(const GivenScale& scale) {
    std::string text;
    constexpr int kColumns[4] = {10, 20, 30, 45};  // from 0
    for (size_t row = 0; row < 3; ++row) {
        char line[55];
        std::memset(line, ' ', sizeof line);
        std::memcpy(line, "SCALE", 5);
        line[5] = static_cast<char>('1' + row);
        for (size_t k = 0; k < 4; ++k) {
            const size_t at = 4 * row + k;
            format_real_field(scale_number(scale, at), 10, scale_decimals(at), line + kColumns[k]);
        }
        text.append(line, sizeof line);
        text += '\n';
    }
    return text;
}
