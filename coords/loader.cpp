#include "coords/loader.hpp"

#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "coords/fields.hpp"
#include "coords/line_reader.hpp"
#include "run/fail.hpp"

// Input record, as read (columns 12, 21, 28-30 and 67 on are not examined):
//  1- 6  text     record name, "ATOM  " or "HETATM"
//  7-11  int      serial: converted, so that a bad one is found, not kept
// 13-16  text     atom name
// 17     text     alternate location: only blank and "A" are kept
// 18-20  text     residue name
// 22     text     chain identifier
// 23-26  int      residue number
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
        " is not a number: " + quoted(std::string_view(text, static_cast<size_t>(w)));
    fail_run(reader.name, cause);
}

[[gnu::always_inline]] inline int read_int_or_fail(const LineReader& reader, std::string_view line,
                                                   const char* field, int first_col, int w) {
    std::optional<int> value = read_int_field(line, first_col, w);
    if (!value) fail_field(reader, line, field, first_col, w);
    return *value;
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

// First pass: the kept records up to the first atom record whose serial is
// not a number. That record is reported by the second pass, after any
// earlier record that is faulty in a field this pass does not convert.
int count_kept_records(LineReader& reader) {
    int natom = 0;
    std::string_view line;
    while (next_line(reader, line)) {
        if (!is_atom_record(line)) continue;
        if (!read_int_field(line, 7, 5)) break;
        if (!is_kept_record(line)) continue;
        if (natom == INT_MAX) fail_run(reader.name, "more atom records than the table can hold");
        ++natom;
    }
    return natom;
}

// Second pass: every field of every atom record, kept or not, is converted.
void fill_table(LineReader& reader, AtomTable& table) {
    int filled = 0;
    std::string_view line;
    while (next_line(reader, line)) {
        if (!is_atom_record(line)) continue;
        read_int_or_fail(reader, line, "serial number", 7, 5);
        int ires = read_int_or_fail(reader, line, "residue number", 23, 4);
        double x = read_real_or_fail(reader, line, "x coordinate", 31, 8, 3);
        double y = read_real_or_fail(reader, line, "y coordinate", 39, 8, 3);
        double z = read_real_or_fail(reader, line, "z coordinate", 47, 8, 3);
        double occupancy = read_real_or_fail(reader, line, "occupancy", 55, 6, 2);
        double temperature = read_real_or_fail(reader, line, "temperature factor", 61, 6, 2);
        if (!is_kept_record(line)) continue;
        if (filled == table.natom) fail_changed(reader);

        size_t i = static_cast<size_t>(filled++);
        read_text_field(line, 1, 6, table.recid[i].data());
        read_text_field(line, 13, 4, table.pdbn[i].data());
        read_text_field(line, 18, 3, table.resn[i].data());
        read_text_field(line, 22, 1, &table.cid[i]);
        // PDB viewers need a chain for every ligand: a blank one becomes 9.
        if (table.cid[i] == ' ' && table.recid[i][0] == 'H') table.cid[i] = '9';
        table.ires[i] = ires;
        table.xat[i] = x;
        table.yat[i] = y;
        table.zat[i] = z;
        table.roc[i] = occupancy;
        table.rtf[i] = temperature;
    }
    if (filled != table.natom) fail_changed(reader);
}

}  // namespace

AtomTable load_atoms(int fd, std::string_view name, size_t buffer_size) {
    LineReader reader = open_line_reader(fd, name, buffer_size);
    int natom = count_kept_records(reader);
    AtomTable table = create_table(natom, name);
    rewind_lines(reader);
    fill_table(reader, table);
    return table;
}
