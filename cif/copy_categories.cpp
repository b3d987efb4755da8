/*
 * Builds the copy records from the rows of four categories, indexed in the order of
 * kCopyCategories. table_of resolves item names to column positions once, and the Table it returns
 * is then asked by row and by place in that list of names, so the numbers passed to text, given
 * and matrix must follow the list at each call. A Table only points at its CifRows, which must
 * outlive it. Operators are read first, then assemblies with their generators, then NCS operators.
 */
#include "cif/copy_categories.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/fail.hpp"
#include "base/text.hpp"
#include "cif/atom_rows.hpp"

namespace {

// The rows of a category by the items asked for (an item marked with a
// leading '?' may be missing; without any other, the category gives no
// row), each value as CIF reads it.
struct Table {
    const CifRows* rows = nullptr;
    std::vector<size_t> columns;  // `width` for an item not given
    size_t width = 0;
    size_t count = 0;

    bool given(size_t row, size_t k) const {
        // The test against `width` must come first: row * width + width is the next row's first
        // value, or past the end in the last row.
        return columns[k] != width && !rows->null[row * width + columns[k]];
    }
    // A value not given, or null, reads as empty.
    std::string text(size_t row, size_t k) const {
        return given(row, k) ? rows->values[row * width + columns[k]] : std::string();
    }
    double number(size_t row, size_t k) const {
        return given(row, k) ? cif_number(text(row, k)).value_or(NAN) : NAN;
    }
    GivenMatrix matrix(size_t row, size_t first) const {
        GivenMatrix matrix;
        // Places 3, 7 and 11 take the vector, the others the 3x3 matrix, matching the order
        // with_matrix appends.
        for (size_t k = 0; k < 12; ++k) matrix[k] = number(row, first + k);
        return matrix;
    }
};

Table table_of(const CifRows& rows, const std::vector<std::string>& items) {
    Table table;
    table.rows = &rows;
    table.width = rows.items.size();
    for (std::string_view item : items) {
        const bool optional = item.front() == '?';
        if (optional) item.remove_prefix(1);
        size_t at = table.width;
        for (size_t c = 0; c < table.width; ++c) {
            // Names are compared exactly, so `items` must be in lower case, as the readers store
            // them.
            if (rows.items[c] == item) at = c;
        }
        // The empty Table has a count of 0, so loops over its rows never follow the null `rows`.
        if (at == table.width && !optional) return {};
        table.columns.push_back(at);
    }
    table.count = table.width == 0 ? 0 : rows.values.size() / table.width;
    return table;
}

// `items`, then an operator's twelve: matrix[i][1..3] and vector[i], row
// by row.
std::vector<std::string> with_matrix(std::vector<std::string> items) {
    // The twelve go after the caller's items, so the matrix starts at the number of those: 1 after
    // {"id"}, 2 after {"id", "?code"}.
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            items.push_back("matrix[" + std::to_string(i) + "][" + std::to_string(j) + "]");
        }
        items.push_back("vector[" + std::to_string(i) + "]");
    }
    return items;
}

// A whole number, blanks around it allowed.
std::optional<int> whole_number(std::string_view text) {
    text = trimmed(text);
    size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // Refuses both an empty text and a lone sign, so text[0] exists below.
    if (at == text.size()) return std::nullopt;
    long long value = 0;
    for (; at < text.size(); ++at) {
        if (!is_digit(text[at])) return std::nullopt;
        value = std::min<long long>(value * 10 + (text[at] - '0'), 1LL << 40);
    }
    return static_cast<int>(text[0] == '-' ? -value : value);
}

void read_assemblies(const std::array<CifRows, 4>& categories, CopyRecords& records,
                     std::string_view name) {
    const Table gens = table_of(categories[1], {"assembly_id", "oper_expression", "asym_id_list"});
    const Table assemblies = table_of(categories[0], {"id", "?details", "?oligomeric_count"});
    for (size_t row = 0; row < assemblies.count; ++row) {
        GivenAssembly& assembly = records.assemblies.emplace_back();
        assembly.id = assemblies.text(row, 0);
        assembly.details = assemblies.text(row, 1);
        if (assemblies.given(row, 2)) {
            const std::string count = assemblies.text(row, 2);
            std::optional<int> number = whole_number(count);
            if (!number) {
                fail_run(name, "its assembly " + in_quotes(assembly.id) +
                                   " gives the oligomeric count " + in_quotes(count) +
                                   ", not a whole number; correct it or write ? for unknown");
            }
            assembly.oligomeric_count = *number;
        }
        for (size_t g = 0; g < gens.count; ++g) {
            // Generators are matched by id and kept in row order; an assembly that none names
            // stays with an empty list.
            if (gens.text(g, 0) != assembly.id) continue;
            GivenGenerator& gen = assembly.generators.emplace_back();
            gen.expression = gens.text(g, 1);
            const std::string list = gens.text(g, 2);
            // For "A,B", `at` goes 0, 2, 4 and stops past size 3; empty pieces, as in "A,,B", are
            // dropped.
            for (size_t at = 0; at <= list.size();) {
                size_t end = list.find(',', at);
                if (end == std::string::npos) end = list.size();
                std::string label(trimmed(std::string_view(list).substr(at, end - at)));
                if (!label.empty()) gen.chains.push_back(std::move(label));
                at = end + 1;
            }
        }
    }
    records.chains_are_labels = true;
}

}  // namespace

int copy_category_of(std::string_view tag) {
    for (size_t k = 0; k < kCopyCategories.size(); ++k) {
        // The closing dot keeps "_pdbx_struct_assembly_gen.id" from matching
        // "_pdbx_struct_assembly.".
        if (starts_with_lower(tag, kCopyCategories[k])) return static_cast<int>(k);
    }
    return -1;
}

CopyRecords copy_records_of(const std::array<CifRows, 4>& categories, std::string_view name) {
    CopyRecords records;
    const Table operators = table_of(categories[2], with_matrix({"id"}));
    for (size_t row = 0; row < operators.count; ++row) {
        records.operator_list.push_back({operators.text(row, 0), operators.matrix(row, 1)});
    }
    read_assemblies(categories, records, name);
    const Table ncs = table_of(categories[3], with_matrix({"id", "?code"}));
    for (size_t row = 0; row < ncs.count; ++row) {
        GivenNcs op;
        op.id = ncs.text(row, 0);
        // A missing code reads as empty, so the operator counts as not given.
        op.given = ncs.text(row, 1) == "given";
        op.matrix = ncs.matrix(row, 2);
        // The identity is the structure itself.
        static constexpr GivenMatrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        // The comparison is exact, and NaN equals nothing, so a matrix with a missing number is
        // kept.
        if (op.matrix != kIdentity) records.ncs.push_back(std::move(op));
    }
    return records;
}
