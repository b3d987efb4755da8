// The fixed columns of the crystal records, laid out once: CRYST1 (the
// cell, its space group and Z) and SCALE1 to SCALE3 (the crystal frame).
// The PDB records read and written (pdb/crystal_records), the PDB limits
// and the mmCIF writer's crystal frame take their columns from here.
#pragma once

#include <string>
#include <string_view>

// A field's columns, the first counted from 1, and the decimals it writes.
struct RecordField {
    int first_col;
    int width;
    int decimals;
};

// a, b, c in 9.3 columns, alpha, beta, gamma in 7.2.
inline constexpr RecordField kCellFields[6] = {{7, 9, 3},  {16, 9, 3}, {25, 9, 3},
                                               {34, 7, 2}, {41, 7, 2}, {48, 7, 2}};
inline constexpr RecordField kSpaceGroupField = {56, 11, 0};  // left-adjusted
inline constexpr RecordField kCellZField = {67, 4, 0};        // right-adjusted

// A SCALEn record: the matrix row's three values, then the vector's one.
inline constexpr RecordField kScaleFields[4] = {{11, 10, 6}, {21, 10, 6}, {31, 10, 6}, {46, 10, 5}};

// Where a field starts in a line, counted from 0.
constexpr size_t field_offset(const RecordField& field) {
    return static_cast<size_t>(field.first_col - 1);
}

// The bytes of the field that the record holds (fewer where it ends
// early), untrimmed.
inline std::string_view field_bytes(std::string_view record, const RecordField& field) {
    const size_t at = field_offset(field);
    if (at >= record.size()) return {};
    return record.substr(at, static_cast<size_t>(field.width));
}

// Whether a CRYST1 record reaches the end of the cell's six fields.
inline bool holds_cell_fields(std::string_view record) {
    return record.size() >= field_offset(kCellFields[5]) + kCellFields[5].width;
}

// The columns as a message names them: "7-15".
inline std::string field_columns(const RecordField& field) {
    return std::to_string(field.first_col) + "-" +
           std::to_string(field.first_col + field.width - 1);
}
