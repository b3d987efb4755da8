#include "coords/loader.hpp"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "coords/elements.hpp"
#include "coords/fields.hpp"
#include "coords/line_reader.hpp"
#include "formats/mmcif.hpp"
#include "run/fail.hpp"

// Input record, as read (columns 12, 21, 28-30 and 67 on are not examined):
//  1- 6  text     record name, "ATOM  " or "HETATM"
//  7-11  int      serial: converted, so that a bad one is found, not kept;
//                 hybrid-36 and asterisks are numbers here
// 13-16  text     atom name
// 17     text     alternate location: only blank and "A" are kept
// 18-20  text     residue name
// 22     text     chain identifier
// 23-26  int      residue number, decimal or hybrid-36
// 27     text     insertion code: not kept
// 31-54  real 8.3 x, y, z
// 55-60  real 6.2 occupancy
// 61-66  real 6.2 temperature factor

bool is_atom_record(std::string_view line) {
    char name[6];
    read_text_field(line, 1, 6, name);
    return std::memcmp(name, "ATOM  ", 6) == 0 || std::memcmp(name, "HETATM", 6) == 0;
}

bool is_kept_record(std::string_view line) {
    char altloc;
    read_text_field(line, 17, 1, &altloc);
    return altloc == ' ' || altloc == 'A';
}

namespace {

[[noreturn]] void fail_field(const LineReader& reader, std::string_view line, const char* field,
                             int first_col, int w) {
    char text[16];
    read_text_field(line, first_col, w, text);
    std::string cause =
        "line " + std::to_string(reader.line_number) + ": the " + field + " in columns " +
        std::to_string(first_col) + "-" + std::to_string(first_col + w - 1) +
        " is not a number: " + in_quotes(std::string_view(text, static_cast<size_t>(w)));
    fail_run(reader.name, cause);
}

[[gnu::always_inline]] inline double read_real_or_fail(const LineReader& reader,
                                                       std::string_view line, const char* field,
                                                       int first_col, int w, int d) {
    std::optional<double> value = read_real_field(line, first_col, w, d);
    if (!value) fail_field(reader, line, field, first_col, w);
    return *value;
}

[[noreturn]] void fail_changed(const LineReader& reader) {
    fail_run(reader.name, "the file changed while it was being read");
}

// Columns 7-11. The serial is not kept, but a faulty one is reported. Tools
// that number past 99,999 atoms write hybrid-36 or asterisks there, which
// this program also writes; both stand for a number.
[[gnu::always_inline]] inline bool serial_is_number(std::string_view line) {
    if (read_int_field(line, 7, 5)) return true;
    if (line.size() >= 11 && std::memcmp(line.data() + 6, "*****", 5) == 0) return true;
    return read_hybrid36_field(line, 7, 5).has_value();
}

// The numbers of an atom record, converted before anything is stored.
struct RecordNumbers {
    int ires;
    double x, y, z, occupancy, temperature;
};

// Every numeric field of columns 1-66; a field that is not a number ends
// the run with a report naming the line, the columns and their text.
[[gnu::always_inline]] inline RecordNumbers read_record_numbers(const LineReader& reader,
                                                                std::string_view line) {
    if (!serial_is_number(line)) fail_field(reader, line, "serial number", 7, 5);
    RecordNumbers numbers;
    std::optional<int> ires = read_int_field(line, 23, 4);
    if (!ires) ires = read_hybrid36_field(line, 23, 4);
    if (!ires) fail_field(reader, line, "residue number", 23, 4);
    numbers.ires = *ires;
    numbers.x = read_real_or_fail(reader, line, "x coordinate", 31, 8, 3);
    numbers.y = read_real_or_fail(reader, line, "y coordinate", 39, 8, 3);
    numbers.z = read_real_or_fail(reader, line, "z coordinate", 47, 8, 3);
    numbers.occupancy = read_real_or_fail(reader, line, "occupancy", 55, 6, 2);
    numbers.temperature = read_real_or_fail(reader, line, "temperature factor", 61, 6, 2);
    return numbers;
}

[[gnu::always_inline]] inline void store_record(AtomTable& table, size_t i, std::string_view line,
                                                const RecordNumbers& numbers) {
    read_text_field(line, 1, 6, table.recid[i].data());
    read_text_field(line, 13, 4, table.pdbn[i].data());
    read_text_field(line, 18, 3, table.resn[i].data());
    read_text_field(line, 22, 1, &table.cid[i]);
    // PDB viewers need a chain for every ligand: a blank one becomes 9.
    if (table.cid[i] == ' ' && table.recid[i][0] == 'H') table.cid[i] = '9';
    table.ires[i] = numbers.ires;
    table.xat[i] = numbers.x;
    table.yat[i] = numbers.y;
    table.zat[i] = numbers.z;
    table.roc[i] = numbers.occupancy;
    table.rtf[i] = numbers.temperature;
}

// First pass: the kept records up to the first atom record whose serial is
// not a number. That record is reported by the second pass, after any
// earlier record that is faulty in a field this pass does not convert.
int count_kept_records(LineReader& reader) {
    int natom = 0;
    std::string_view line;
    while (next_line(reader, line)) {
        if (!is_atom_record(line)) continue;
        if (!serial_is_number(line)) break;
        if (!is_kept_record(line)) continue;
        if (natom == INT_MAX) fail_run(reader.name, "more atom records than the table can hold");
        ++natom;
    }
    return natom;
}

// Columns 27 and 77-80, and the model, for the viewer output.
void store_extras(AtomTable& table, size_t i, std::string_view line, int model) {
    read_text_field(line, 27, 1, &table.icode[i]);
    char columns[4];
    read_text_field(line, 77, 4, columns);
    if (!element_of_symbol(std::string_view(columns, 2), table.element[i].data()) &&
        !element_of_symbol(std::string_view(columns + 1, 1), table.element[i].data())) {
        element_of_atom_name(table.pdbn[i].data(), table.element[i].data());
    }
    charge_of_columns(std::string_view(columns + 2, 2), table.charge[i].data());
    table.model[i] = model;
    table.asym[i] = 0;
}

// The records that operators are made from.
bool is_copy_record(std::string_view line) {
    for (std::string_view name : {"CRYST1", "SCALE", "MTRIX", "REMARK 290 ", "REMARK 350 "}) {
        if (line.substr(0, name.size()) == name) return true;
    }
    return false;
}

// MODEL and CRYST1 records, for the viewer output, and with a header the
// records that describe copies.
void note_other_record(std::string_view line, LoadedStructure& loaded, int& model, bool header) {
    if (header && is_copy_record(line)) {
        loaded.header.append(line.substr(0, 80));
        loaded.header += '\n';
    }
    if (line.substr(0, 6) == "MODEL ") {
        std::string_view rest = line.substr(6);
        size_t first = rest.find_first_not_of(' ');
        int number = 0;
        if (first == std::string_view::npos ||
            std::from_chars(rest.data() + first, rest.data() + rest.size(), number).ec !=
                std::errc()) {
            number = model + 1;
        }
        model = number;
        loaded.models = true;
    } else if (line.substr(0, 6) == "CRYST1" && loaded.cryst1.empty()) {
        loaded.cryst1 = std::string(line.substr(0, 80));
    }
}

// Every atom record, kept or not, is converted; each kept one goes to the
// entry that `next_entry` gives.
template <class NextEntry>
void read_atom_records(LineReader& reader, LoadedStructure& loaded, bool header,
                       NextEntry next_entry) {
    AtomTable& table = loaded.table;
    int model = 0;
    std::string_view line;
    while (next_line(reader, line)) {
        if (!is_atom_record(line)) {
            if (table.extras) note_other_record(line, loaded, model, header);
            continue;
        }
        RecordNumbers numbers = read_record_numbers(reader, line);
        ++loaded.atom_records;
        if (!is_kept_record(line)) continue;
        size_t i = next_entry();
        store_record(table, i, line, numbers);
        if (table.extras) store_extras(table, i, line, model);
    }
}

// Second pass: the table has its final size.
void fill_table(LineReader& reader, LoadedStructure& loaded, bool header) {
    int filled = 0;
    read_atom_records(reader, loaded, header, [&] {
        if (filled == loaded.table.natom) fail_changed(reader);
        return static_cast<size_t>(filled++);
    });
    if (filled != loaded.table.natom) fail_changed(reader);
}

// A compressed input is decompressed once: the table grows as records come,
// with the same records and the same reports as the two passes give.
void load_in_one_pass(LineReader& reader, LoadedStructure& loaded, bool header) {
    size_t capacity = 0;
    read_atom_records(reader, loaded, header,
                      [&] { return add_entry(loaded.table, capacity, reader.name); });
    fit_table(loaded.table, reader.name);
}

bool starts_with_word(std::string_view text, std::string_view lower_case_word) {
    if (text.size() < lower_case_word.size()) return false;
    for (size_t i = 0; i < lower_case_word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower_case_word[i]) return false;
    }
    return true;
}

// An mmCIF file opens, after blank and comment lines, with its first data
// block: "data_" in any case. One that opens with a loop or an item instead
// lacks its block header; no PDB record starts so, and the mmCIF reader
// says what is missing.
bool starts_as_mmcif(LineReader& reader) {
    std::string_view line;
    while (next_line(reader, line)) {
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        std::string_view start = line.substr(first);
        return starts_with_word(start, "data_") || starts_with_word(start, "loop_") ||
               start[0] == '_';
    }
    return false;
}

}  // namespace

LoadedStructure load_structure(int fd, std::string_view name, const LoadOptions& options) {
    LineReader reader = open_line_reader(fd, name, options.buffer_size);
    const bool mmcif = starts_as_mmcif(reader);
    rewind_lines(reader);
    if (mmcif) return load_mmcif_atoms(reader.input, options.extras, options.header);
    LoadedStructure loaded;
    loaded.table.extras = options.extras;
    if (is_compressed(reader.input)) {
        load_in_one_pass(reader, loaded, options.header);
        return loaded;
    }
    int natom = count_kept_records(reader);
    loaded.table = create_table(natom, name, options.extras);
    rewind_lines(reader);
    fill_table(reader, loaded, options.header);
    return loaded;
}

AtomTable load_atoms(int fd, std::string_view name, size_t buffer_size) {
    LoadOptions options;
    options.buffer_size = buffer_size;
    return load_structure(fd, name, options).table;
}
