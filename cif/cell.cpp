/*
 * Turns the collected cell and symmetry texts into numbers, while Z and the space group name stay
 * text.
 */
#include "cif/cell.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "cif/atom_rows.hpp"

std::optional<GivenCell> given_cell(const MmcifCell& cell) {
    GivenCell given;
    for (size_t k = 0; k < 6; ++k) {
        std::optional<double> value = cif_number(cell[k]);
        // One unreadable length drops everything, space group included, whereas an unreadable
        // angle becomes 90.
        if (!value && k < 3) return std::nullopt;
        given.numbers[k] = value.value_or(90.0);
    }
    given.z = cell[6];
    given.space_group = !cell[7].empty() ? cell[7] : cell[8];
    given.alternative_name = cell[7].empty() && !cell[8].empty();
    return given;
}

GivenScale given_scale(const MmcifCell& cell) {
    GivenScale scale;
    for (size_t k = 0; k < scale.values.size(); ++k) {
        scale.values[k] = cell[kFirstScaleTag + k];
        // NaN marks a value missing or not numeric.
        scale.numbers[k] = cif_number(scale.values[k]).value_or(NAN);
    }
    return scale;
}
