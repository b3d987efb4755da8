#include "cif/bcif/reader.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/fail.hpp"
#include "base/parts.hpp"
#include "base/text.hpp"
#include "cif/atom_rows.hpp"
#include "cif/bcif/container.hpp"
#include "cif/cell.hpp"
#include "cif/copy_categories.hpp"
#include "cif/secondary_categories.hpp"
#include "cif/struct_conn.hpp"

namespace {

// Rows decoded at once: the values of a stretch of rows for every column.
constexpr size_t kRowStretch = 1024;

// A file of a few bytes cannot hold more rows than this many a byte; a
// count beyond it is the mark of a damaged (or hostile) file, which would
// otherwise ask for the memory of billions of atoms.
constexpr long long kMostRowsPerByte = 64;

// Rows between the times that the pages of the columns read are given back.
constexpr long long kReleaseRows = 1 << 16;

// Fewer rows than this are not worth a thread of their own.
constexpr long long kRowsPerStretch = 1 << 16;

std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = to_lower(c);
    return lower;
}

std::string tag_of(const BcifCategory& category, const BcifColumn& column) {
    std::string tag(category.name);
    if (tag.empty() || tag[0] != '_') tag.insert(tag.begin(), '_');
    return tag + "." + std::string(column.name);
}

// A column's decoders, checked against its category's rows.
struct ColumnReader {
    BcifDecoder data;
    bool masked = false;
    BcifDecoder mask;
};

ColumnReader open_column(const BcifCategory& category, const BcifColumn& column,
                         std::string_view name) {
    ColumnReader reader;
    const std::string context = "the column " + printable(tag_of(category, column));
    reader.data = open_decoder(column.data, name, context);
    if (reader.data.length != category.rows) {
        fail_run(name, "not valid BinaryCIF: " + context + " holds " +
                           std::to_string(reader.data.length) + " values for its category's " +
                           std::to_string(category.rows) + " rows");
    }
    reader.masked = column.masked;
    if (column.masked) {
        reader.mask = open_decoder(column.mask, name, context + "'s mask");
        if (reader.mask.length != category.rows) {
            fail_run(name, "not valid BinaryCIF: " + context + "'s mask holds " +
                               std::to_string(reader.mask.length) + " values for its category's " +
                               std::to_string(category.rows) + " rows");
        }
    }
    return reader;
}

// Mask values: 0 a value, 1 "." and 2 "?".
void check_mask(const ColumnReader& column, const double* kinds, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        if (kinds[k] != 0 && kinds[k] != 1 && kinds[k] != 2) {
            fail_run(column.mask.file, "not valid BinaryCIF: " + column.mask.context +
                                           " holds a value other than 0, 1 and 2");
        }
    }
}

// A small category's column as text, the nulls as an mmCIF file writes
// them ("." and "?").
struct ColumnText {
    std::vector<std::string> values;
    std::vector<bool> null;
};

ColumnText column_text(const BcifCategory& category, const BcifColumn& column,
                       std::string_view name) {
    ColumnReader reader = open_column(category, column, name);
    const size_t rows = static_cast<size_t>(category.rows);
    std::vector<double> values(rows), kinds(rows, 0);
    next_values(reader.data, values.data(), rows);
    if (reader.masked) {
        next_values(reader.mask, kinds.data(), rows);
        check_mask(reader, kinds.data(), rows);
    }
    ColumnText text;
    char buffer[kBcifNumberText];
    for (size_t k = 0; k < rows; ++k) {
        const bool null = kinds[k] != 0;
        text.null.push_back(null);
        text.values.emplace_back(null ? (kinds[k] == 1 ? "." : "?")
                                      : value_text(reader.data, values[k], buffer));
    }
    return text;
}

// A category's rows, as the mmCIF reader takes a secondary-structure's and
// the bonds'.
void take_category_rows(const BcifCategory& category, std::string_view name, CifRows& rows) {
    std::vector<ColumnText> columns;
    for (const BcifColumn& column : category.columns) {
        rows.items.push_back(lower_case(std::string(column.name)));
        columns.push_back(column_text(category, column, name));
    }
    for (size_t row = 0; row < static_cast<size_t>(category.rows); ++row) {
        for (const ColumnText& column : columns) {
            rows.values.push_back(column.values[row]);
            rows.null.push_back(column.null[row]);
        }
    }
}

void check_items_once(const BcifFile& file, std::string_view name) {
    std::unordered_map<std::string, bool> seen;
    for (const BcifCategory& category : file.categories) {
        for (const BcifColumn& column : category.columns) {
            const std::string tag = tag_of(category, column);
            if (!seen.emplace(lower_case(tag), true).second) {
                fail_run(name, "the item " + printable(tag) +
                                   " is given twice in its data block; keep one of them");
            }
        }
    }
}

const BcifColumn* column_named(const BcifCategory& category, std::string_view lower) {
    for (const BcifColumn& column : category.columns) {
        if (equal_without_case(column.name, lower)) return &column;
    }
    return nullptr;
}

void take_entities(const BcifCategory& category, std::string_view name,
                   std::vector<std::string>& ligands) {
    const BcifColumn* id = column_named(category, "id");
    const BcifColumn* type = column_named(category, "type");
    if (!id || !type) return;
    ColumnText ids = column_text(category, *id, name);
    ColumnText types = column_text(category, *type, name);
    for (size_t k = 0; k < ids.values.size(); ++k) {
        // A null's text is the mmCIF file's: "." or "?", as its reader takes it.
        if (is_ligand_entity_type(types.values[k])) ligands.push_back(ids.values[k]);
    }
}

void take_cell(const BcifCategory& category, std::string_view name, MmcifCell& cell) {
    for (const BcifColumn& column : category.columns) {
        const std::string tag = lower_case(tag_of(category, column));
        for (size_t k = 0; k < kCellTags.size(); ++k) {
            if (tag != kCellTags[k]) continue;
            ColumnText text = column_text(category, column, name);
            if (!text.null[0]) cell[k] = text.values[0];
        }
    }
}

// Rows [begin, end) of _atom_site, each handed to the mmCIF reader's row
// code; the columns are decoded from their start, the rows before `begin`
// passed over.
void take_atom_rows(BcifFile& file, const BcifCategory& atoms, AtomRows& rows,
                    std::string_view name, long long begin, long long end) {
    struct AtomColumn {
        int item = kNoItem;
        ColumnReader reader;
        std::vector<double> values, kinds;
        char text[kBcifNumberText];
    };
    std::vector<AtomColumn> columns;
    rows.has.fill(false);
    for (const BcifColumn& column : atoms.columns) {
        const int item = item_of_tag("_atom_site." + std::string(column.name));
        if (item == kNoItem) continue;
        AtomColumn& taken = columns.emplace_back();
        taken.item = item;
        taken.reader = open_column(atoms, column, name);
        skip_values(taken.reader.data, begin);
        if (taken.reader.masked) skip_values(taken.reader.mask, begin);
        taken.values.resize(kRowStretch);
        taken.kinds.assign(kRowStretch, 0);
        rows.has[static_cast<size_t>(item)] = true;
    }
    require_coordinates(rows);
    RowValues values{};
    for (long long first = begin; first < end; first += static_cast<long long>(kRowStretch)) {
        const size_t count = static_cast<size_t>(
            std::min<long long>(end - first, static_cast<long long>(kRowStretch)));
        for (AtomColumn& column : columns) {
            next_values(column.reader.data, column.values.data(), count);
            if (column.reader.masked) {
                next_values(column.reader.mask, column.kinds.data(), count);
                check_mask(column.reader, column.kinds.data(), count);
            }
        }
        for (size_t k = 0; k < count; ++k) {
            const long long row = first + static_cast<long long>(k) + 1;
            for (AtomColumn& column : columns) {
                RowValue& value = values[static_cast<size_t>(column.item)];
                value.line = row;
                const double kind = column.kinds[k];
                value.null = kind != 0;
                value.text = kind == 0
                                 ? value_text(column.reader.data, column.values[k], column.text)
                             : kind == 1 ? std::string_view(".")
                                         : std::string_view("?");
                value.number_decimals =
                    kind == 0 &&
                            short_decimal_value(column.reader.data, column.values[k], value.number)
                        ? column.reader.data.decimals
                        : -1;
            }
            take_row(rows, values);
        }
        // What the columns read so far is given back now and then: a page
        // holds the values of many rows, and one passed is read again only
        // where another stretch needs it.
        if ((first - begin) % kReleaseRows == 0) release_read_bytes(file);
    }
}

// The rows in stretches, one per core, each on its own thread and into
// its own rows, joined in file order: the table and the first report in
// file order are those of one reader of every row.
void take_rows_in_stretches(BcifFile& file, const BcifCategory& atoms, AtomRows& rows,
                            std::string_view name) {
    const long long count = std::clamp<long long>(atoms.rows / kRowsPerStretch, 1,
                                                  static_cast<long long>(usable_cores()));
    std::vector<AtomRows> parts(static_cast<size_t>(count));
    std::vector<long long> begins(parts.size() + 1);
    for (size_t k = 0; k <= parts.size(); ++k) {
        begins[k] = atoms.rows / count * static_cast<long long>(k);
    }
    begins.back() = atoms.rows;
    for (AtomRows& part : parts) {
        part.name = rows.name;
        part.numbered_by_row = true;
        part.table.extras = rows.table.extras;
        part.every_position = rows.every_position;
        part.ligand_entities = rows.ligand_entities;
    }
    // One table that every part fills from its first row's place on, the
    // parts' entries moved together at the end rather than copied.
    AtomTable shared;
    shared.extras = rows.table.extras;
    size_t room = 0;
    if (parts.size() > 1) reserve_entries(shared, room, static_cast<size_t>(atoms.rows), name);
    if (parts.size() > 1 && room >= static_cast<size_t>(atoms.rows)) {
        for (size_t k = 0; k < parts.size(); ++k) {
            parts[k].shared = &shared;
            parts[k].shared_first = static_cast<size_t>(begins[k]);
            parts[k].shared_room = static_cast<size_t>(begins[k + 1] - begins[k]);
        }
    }
    run_parts_passing_failure(parts.size(), [&](size_t k) {
        if (!parts[k].shared) {
            reserve_entries(parts[k].table, parts[k].capacity,
                            static_cast<size_t>(begins[k + 1] - begins[k]), name);
        }
        take_atom_rows(file, atoms, parts[k], name, begins[k], begins[k + 1]);
    });
    // The columns are read: their memory goes before the tables are joined.
    release_read_bytes(file);
    join_atom_rows(parts);
    rows = std::move(parts[0]);
}

}  // namespace

LoadedStructure load_binary_cif(InputBytes& input, const LoadOptions& options) {
    const std::string name = input.name;
    BcifFile file = read_bcif_file(input);
    for (const BcifCategory& category : file.categories) {
        const long long most = kMostRowsPerByte * static_cast<long long>(file.size) + 64;
        if (category.rows > most) {
            fail_run(name, "not valid BinaryCIF: the category " + printable(category.name) +
                               " claims " + std::to_string(category.rows) + " rows in a file of " +
                               std::to_string(file.size) + " bytes");
        }
    }
    check_items_once(file, name);
    LoadedStructure loaded;
    loaded.mmcif = true;
    std::array<CifRows, kCopyCategories.size()> copy_rows;
    std::vector<std::string> ligand_entities;
    MmcifCell cell;
    std::array<CifRows, 3> secondary;
    const BcifCategory* atoms = nullptr;
    for (const BcifCategory& category : file.categories) {
        std::string lower = lower_case(category.name);
        if (lower.empty() || lower[0] != '_') lower.insert(lower.begin(), '_');
        if (lower == "_atom_site") {
            if (!atoms) atoms = &category;
            continue;
        }
        // As the mmCIF reader takes them: entities given before the atoms,
        // the cell's items given once, not in a loop of several rows.
        if (lower == "_entity" && !atoms) take_entities(category, name, ligand_entities);
        if (category.rows == 1) take_cell(category, name, cell);
        const int copy_category = copy_category_of(lower + ".");
        if (options.header && copy_category >= 0 && category.rows > 0) {
            take_category_rows(category, name, copy_rows[static_cast<size_t>(copy_category)]);
        }
        // The bonds, as the mmCIF reader reads them.
        if (options.extras && lower == "_struct_conn" && category.rows > 0) {
            CifRows rows;
            take_category_rows(category, name, rows);
            for (LinkRecord& link : links_of_struct_conn(rows)) {
                loaded.bond_records.links.push_back(std::move(link));
            }
        }
        const int secondary_category = secondary_category_of(lower + ".");
        if (options.extras && secondary_category >= 0 && category.rows > 0) {
            take_category_rows(category, name, secondary[static_cast<size_t>(secondary_category)]);
        }
    }
    if (!atoms || atoms->rows == 0) {
        fail_run(name, "no atom records (_atom_site) in this BinaryCIF file");
    }
    AtomRows rows;
    rows.name = std::string(name);
    rows.numbered_by_row = true;
    rows.table.extras = options.extras;
    rows.every_position = options.every_position && options.extras;
    rows.ligand_entities = &ligand_entities;
    take_rows_in_stretches(file, *atoms, rows, name);
    loaded.secondary = secondary_structure_of(secondary);
    if (options.header) loaded.copy_records = copy_records_of(copy_rows, name);
    finish_cif_load(loaded, rows, cell, options.extras || options.header);
    return loaded;
}
