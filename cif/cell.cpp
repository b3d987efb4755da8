#include "cif/cell.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "cif/atom_rows.hpp"
#include "columns/crystal_columns.hpp"
#include "columns/fields.hpp"

std::string cryst1_record(const MmcifCell& cell) {
    char line[80];
    std::memset(line, ' ', sizeof line);
    std::memcpy(line, "CRYST1", 6);
    for (size_t k = 0; k < 6; ++k) {
        std::optional<double> value = cif_number(cell[k]);
        if (!value) {
            if (k < 3) return {};
            value = 90.0;
        }
        const RecordField& field = kCellFields[k];
        format_real_field(*value, field.width, field.decimals, line + field_offset(field));
    }
    std::string_view group = !cell[7].empty()   ? std::string_view(cell[7])
                             : !cell[8].empty() ? std::string_view(cell[8])
                                                : std::string_view("P 1");
    std::memcpy(line + field_offset(kSpaceGroupField), group.data(),
                std::min<size_t>(group.size(), kSpaceGroupField.width));
    std::string_view z = cell[6];
    constexpr size_t kZEnd = field_offset(kCellZField) + kCellZField.width;
    if (!z.empty() && z.size() <= kCellZField.width) {
        std::memcpy(line + kZEnd - z.size(), z.data(), z.size());
    }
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
