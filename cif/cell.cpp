#include "cif/cell.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "cif/atom_rows.hpp"
#include "columns/fields.hpp"

std::string cryst1_record(const MmcifCell& cell) {
    char line[80];
    std::memset(line, ' ', sizeof line);
    std::memcpy(line, "CRYST1", 6);
    const int columns[6][3] = {{6, 9, 3},  {15, 9, 3}, {24, 9, 3},
                               {33, 7, 2}, {40, 7, 2}, {47, 7, 2}};
    for (size_t k = 0; k < 6; ++k) {
        std::optional<double> value = cif_number(cell[k]);
        if (!value) {
            if (k < 3) return {};
            value = 90.0;
        }
        format_real_field(*value, columns[k][1], columns[k][2], line + columns[k][0]);
    }
    std::string_view group = !cell[7].empty()   ? std::string_view(cell[7])
                             : !cell[8].empty() ? std::string_view(cell[8])
                                                : std::string_view("P 1");
    std::memcpy(line + 55, group.data(), std::min<size_t>(group.size(), 11));
    std::string_view z = cell[6];
    if (!z.empty() && z.size() <= 4) std::memcpy(line + 70 - z.size(), z.data(), z.size());
    return std::string(line, sizeof line);
}

GivenCell given_cell(const MmcifCell& cell) {
    GivenCell given;
    for (size_t k = 0; k < 6; ++k) {
        given.numbers[k] = cif_number(cell[k]).value_or(90.0);
    }
    given.z = cell[6];
    given.space_group = !cell[7].empty() ? cell[7] : cell[8];
    return given;
}

GivenScale given_scale(const MmcifCell& cell) {
    GivenScale scale;
    for (size_t k = 0; k < scale.values.size(); ++k) {
        scale.values[k] = cell[kFirstScaleTag + k];
        scale.numbers[k] = cif_number(scale.values[k]).value_or(NAN);
    }
    return scale;
}
