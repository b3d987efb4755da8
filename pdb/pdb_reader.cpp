#include "pdb/pdb_reader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/decimal.hpp"
#include "base/fail.hpp"
#include "base/parts.hpp"
#include "base/text.hpp"
#include "columns/elements.hpp"
#include "columns/fields.hpp"
#include "coords/record_rules.hpp"
#include "io/stretches.hpp"
#include "pdb/copy_records.hpp"
#include "pdb/crystal_records.hpp"
#include "pdb/helix_sheet.hpp"
#include "pdb/link_records.hpp"

// Input record, as read (columns 12, 28-30 and 67-72 are not examined; 21,
// 27 and 73-80 only for the command line's output):
//  1- 6  text     record name, "ATOM  " or "HETATM"
//  7-11  int      serial: kept for the bonds of CONECT records; a bad one
//                 is reported; hybrid-36 and asterisks are numbers here
// 13-16  text     atom name
// 17     text     alternate location: only blank and "A" are kept, unless
//                 every position is (LoadOptions::every_position)
// 18-20  text     residue name
// 21     text     its 4th character (CHARMM's TIP3): kept with the extra fields
// 22     text     chain identifier
// 23-26  int      residue number, decimal or hybrid-36
// 27     text     insertion code: kept with the extra fields
// 31-54  real 8.3 x, y, z
// 55-60  real 6.2 occupancy
// 61-66  real 6.2 temperature factor
// 73-76  text     segment identifier: kept with the extra fields
// 77-78  text     element symbol, right-justified: kept with the extra fields
// 79-80  text     charge ("2+"): kept with the extra fields

bool is_atom_record(std::string_view line) {
    char name[6];
    read_text_field(line, 1, 6, name);
    return std::memcmp(name, "ATOM  ", 6) == 0 || std::memcmp(name, "HETATM", 6) == 0;
}

bool is_kept_record(std::string_view line) {
    char altloc;
    read_text_field(line, 17, 1, &altloc);
    return is_usual_position(altloc);
}

namespace {

// A byte below 0x20 or 0x7f (a NUL of a damaged download, a tab): PyMOL
// would show it in a name, and it makes a number unreadable in a way that
// no report explains.
bool is_control_byte(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// The columns that the command line's output reads.
struct ReadColumns {
    int first;
    int last;
    const char* field;
};

constexpr ReadColumns kReadColumns[] = {
    {7, 11, "serial number"},       {13, 16, "atom name"},        {17, 17, "alternate location"},
    {18, 21, "residue name"},       {22, 22, "chain identifier"}, {23, 26, "residue number"},
    {27, 27, "insertion code"},     {31, 38, "x coordinate"},     {39, 46, "y coordinate"},
    {47, 54, "z coordinate"},       {55, 60, "occupancy"},        {61, 66, "temperature factor"},
    {73, 76, "segment identifier"}, {77, 78, "element symbol"},   {79, 80, "charge"},
};

[[noreturn]] void fail_control_byte(const LineReader& reader, const ReadColumns& read,
                                    unsigned char byte, int column) {
    std::string shown;
    append_hex_escape(shown, byte);
    const std::string columns = read.first == read.last ? "column " + std::to_string(read.first)
                                                        : "columns " + std::to_string(read.first) +
                                                              "-" + std::to_string(read.last);
    fail_at_line(reader.name, reader.line_number,
                 "a control byte " + shown + " inside the " + read.field + " (" + columns +
                     "): the file is damaged; fetch it again, or put blanks there",
                 column);
}

// The command line's output refuses a control byte in a column that is
// read (PyMOL would show it, or cut the line there); one in a column that
// is not (12, 28-30, 67-72) is left alone. The dialogue copies its text
// fields byte for byte, whatever they hold.
[[gnu::noinline]] void refuse_control_bytes(const LineReader& reader, std::string_view line) {
    const size_t n = std::min<size_t>(line.size(), 80);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char byte = static_cast<unsigned char>(line[i]);
        if (!is_control_byte(byte)) continue;
        const int column = static_cast<int>(i) + 1;
        for (const ReadColumns& read : kReadColumns) {
            if (column >= read.first && column <= read.last) {
                fail_control_byte(reader, read, byte, column);
            }
        }
    }
}

// A numeric field that is not a number for a control byte among its
// columns is reported for that byte.
void refuse_control_byte_in(const LineReader& reader, std::string_view line, const char* field,
                            int first_col, int w) {
    const ReadColumns read{first_col, first_col + w - 1, field};
    for (int column = first_col; column <= read.last; ++column) {
        const size_t i = static_cast<size_t>(column - 1);
        if (i >= line.size()) return;
        const unsigned char byte = static_cast<unsigned char>(line[i]);
        if (is_control_byte(byte)) fail_control_byte(reader, read, byte, column);
    }
}

// Whether the text columns may hold one: columns 13-28 (the names, the
// chain, the residue number and insertion code) and the line's last 16 of
// columns 1-80 (the element and charge), 16 bytes at a time, on bytes that
// the line's search has just brought into the cache. A numeric field that
// holds one is not a number: fail_field names the byte.
[[gnu::always_inline]] inline bool may_hold_control_byte(std::string_view line) {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    constexpr size_t kTextStart = 12;
    if (line.size() < kTextStart + sizeof(Bytes)) {
        return std::any_of(line.begin(), line.end(),
                           [](char c) { return is_control_byte(static_cast<unsigned char>(c)); });
    }
    auto control = [](const char* at) {
        Bytes bytes;
        std::memcpy(&bytes, at, sizeof bytes);
        return static_cast<Bytes>((bytes < 0x20) | (bytes == 0x7f));
    };
    Bytes any = control(line.data() + kTextStart);
    constexpr size_t kElementEnd = 80;
    if (line.size() > 66) {
        any |= control(line.data() + std::min(line.size(), kElementEnd) - sizeof(Bytes));
    }
    uint64_t halves[2];
    std::memcpy(halves, &any, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

[[noreturn]] void fail_field(const LineReader& reader, std::string_view line, const char* field,
                             int first_col, int w) {
    refuse_control_byte_in(reader, line, field, first_col, w);
    char text[16];
    read_text_field(line, first_col, w, text);
    fail_at_line(reader.name, reader.line_number,
                 std::string("the ") + field + " in columns " + std::to_string(first_col) + "-" +
                     std::to_string(first_col + w - 1) + " is not a number: " +
                     in_quotes(std::string_view(text, static_cast<size_t>(w))));
}

// The numeric fields of an atom record.
struct NumberColumns {
    int first;
    int width;
    const char* field;
};
constexpr NumberColumns kNumberColumns[] = {
    {7, 5, "serial number"},       {23, 4, "residue number"}, {31, 8, "x coordinate"},
    {39, 8, "y coordinate"},       {47, 8, "z coordinate"},   {55, 6, "occupancy"},
    {61, 6, "temperature factor"},
};

// Whether a blank stands between two other bytes of the field.
[[gnu::always_inline]] inline bool has_blank_inside(std::string_view line, int first, int w) {
    const size_t begin = static_cast<size_t>(first - 1);
    const size_t end = std::min(line.size(), begin + static_cast<size_t>(w));
    bool started = false;
    bool gap = false;
    for (size_t i = begin; i < end; ++i) {
        if (line[i] == ' ') {
            gap = started;
        } else if (gap) {
            return true;
        } else {
            started = true;
        }
    }
    return false;
}

#if !defined(__SSE2__)
// Bit k set where byte k of the 8 bytes at p is not a blank: each byte
// that differs from a blank gets its high bit set, and the multiplication
// gathers the eight high bits (no two partial products meet) into the top
// byte.
[[gnu::always_inline]] inline unsigned nonblank_bits(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    x ^= 0x2020202020202020ULL;
    uint64_t t =
        (((x & 0x7f7f7f7f7f7f7f7fULL) + 0x7f7f7f7f7f7f7f7fULL) | x) & 0x8080808080808080ULL;
    return static_cast<unsigned>(((t >> 7) * 0x0102040810204080ULL) >> 56);
}
#endif

// Bit k set where byte k of the 64 bytes at p is not a blank: 16 bytes at a
// time where the machine compares them so, else 8.
[[gnu::always_inline]] inline uint64_t nonblank_bits_64(const char* p) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    uint64_t blanks = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        blanks |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)))}
                  << (16 * k);
    }
    return ~blanks;
#else
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= uint64_t{nonblank_bits(p + 8 * k)} << (8 * k);
    return bits;
#endif
}

// The numeric fields' bytes as bits of columns 7-70 (bit k: column 7 + k),
// and the first byte of each.
constexpr uint64_t field_bits(bool firsts) {
    uint64_t bits = 0;
    for (const NumberColumns& number : kNumberColumns) {
        const int at = number.first - 7;
        bits |= firsts ? uint64_t{1} << at : ((uint64_t{1} << number.width) - 1) << at;
    }
    return bits;
}
constexpr uint64_t kFieldBits = field_bits(false);
constexpr uint64_t kFieldFirsts = field_bits(true);
// Bit q of kReach[k]: q takes from q - 2^k inside its field.
constexpr uint64_t kReach0 = kFieldBits & ~kFieldFirsts;
constexpr uint64_t kReach1 = kReach0 & (kReach0 << 1);
constexpr uint64_t kReach2 = kReach1 & (kReach1 << 2);

// Whether any numeric field holds a blank between two other bytes, for a
// line of 70 columns or more all at once: a byte after a blank, with
// another byte before that blank in its field (an or over each field's
// bytes so far, in three steps: fields are 8 bytes at most).
[[gnu::always_inline]] inline bool may_hold_blank_inside(std::string_view line) {
    if (line.size() < 70) return true;
    const uint64_t nonblank = nonblank_bits_64(line.data() + 6) & kFieldBits;
    const uint64_t blank = ~nonblank & kFieldBits;
    const uint64_t after_blank = nonblank & (blank << 1) & kReach0;
    uint64_t seen = nonblank;
    seen |= (seen << 1) & kReach0;
    seen |= (seen << 2) & kReach1;
    seen |= (seen << 4) & kReach2;
    return (after_blank & (seen << 2) & kReach1) != 0;
}

// The command line's output refuses a number with a blank among its digits
// ("00  1."), which the fixed-column rules read by passing over the blank
// (1.00) and PyMOL as another number (0.00).
[[gnu::noinline]] void refuse_blanks_inside_numbers(const LineReader& reader,
                                                    std::string_view line) {
    for (const NumberColumns& number : kNumberColumns) {
        if (!has_blank_inside(line, number.first, number.width)) continue;
        char text[16];
        read_text_field(line, number.first, number.width, text);
        fail_at_line(reader.name, reader.line_number,
                     std::string("the ") + number.field + " in columns " +
                         std::to_string(number.first) + "-" +
                         std::to_string(number.first + number.width - 1) +
                         " has a blank among its digits: " +
                         in_quotes(std::string_view(text, static_cast<size_t>(number.width))) +
                         ", which PyMOL reads as another number; correct the file");
    }
}

[[gnu::always_inline]] inline double read_real_or_fail(const LineReader& reader,
                                                       std::string_view line, const char* field,
                                                       int first_col, int w, int d) {
    std::optional<double> value = read_real_field(line, first_col, w, d);
    if (!value) fail_field(reader, line, field, first_col, w);
    return *value;
}

// The viewer output refuses an atom record that ends inside its
// coordinates, as a truncated download does; the dialogue's rule reads the
// missing columns as blanks.
constexpr size_t kCoordinatesEnd = 54;

[[noreturn, gnu::noinline]] void fail_cut(const LineReader& reader, std::string_view line) {
    fail_at_line(reader.name, reader.line_number,
                 "the atom record ends at column " + std::to_string(line.size()) +
                     ", inside its coordinates (columns 31-54): the file is cut");
}

[[noreturn]] void fail_changed(const LineReader& reader) {
    fail_run(reader.name, "the file changed while it was being read");
}

// Columns 7-11, which CONECT records name; a faulty one is reported. Tools
// that number past 99,999 atoms write hybrid-36 or asterisks there, which
// this program also writes; both stand for a number.
// The serial's value, INT_MIN for asterisks; none where it is no number.
[[gnu::always_inline]] inline std::optional<int> serial_value(std::string_view line) {
    if (std::optional<int> serial = read_serial_field(line, 7)) return serial;
    if (line.size() >= 11 && std::memcmp(line.data() + 6, "*****", 5) == 0) return INT_MIN;
    return std::nullopt;
}

[[gnu::always_inline]] inline bool serial_is_number(std::string_view line) {
    return serial_value(line).has_value();
}

// The serial and residue numbers read last, where hexadecimal numbers are
// read. VMD writes a serial past 99,999 as five hexadecimal digits and a
// residue number past 9,999 as four, so a field is read so only once the
// run has reached 99999 or 9999, and only where it goes on from the run
// and holds a letter a-f or would go back read in decimal.
struct NumberRun {
    int serial = 0;
    int residue = 0;
};

std::optional<int> hexadecimal_in_run(std::string_view line, int first_col, int w, int past,
                                      int last) {
    if (last < past - 1 || line.size() < static_cast<size_t>(first_col - 1 + w))
        return std::nullopt;
    int value = 0;
    int decimal = 0;
    bool letter = false;
    for (char c : line.substr(static_cast<size_t>(first_col - 1), static_cast<size_t>(w))) {
        if (is_digit(c)) {
            value = value * 16 + (c - '0');
            decimal = decimal * 10 + (c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value = value * 16 + (c - 'a' + 10);
            letter = true;
        } else {
            return std::nullopt;
        }
    }
    if (value < past || value < last || (!letter && decimal >= last)) return std::nullopt;
    return value;
}

[[gnu::always_inline]] inline std::optional<int> serial_value(std::string_view line,
                                                              NumberRun* run) {
    if (!run) return serial_value(line);
    std::optional<int> serial = hexadecimal_in_run(line, 7, 5, 100000, run->serial);
    if (!serial) serial = serial_value(line);
    if (serial) run->serial = *serial;
    return serial;
}

[[gnu::always_inline]] inline std::optional<int> residue_value(std::string_view line,
                                                               NumberRun* run) {
    std::optional<int> ires;
    if (run) ires = hexadecimal_in_run(line, 23, 4, 10000, run->residue);
    if (!ires) ires = read_int_field(line, 23, 4);
    if (!ires) ires = read_hybrid36_field(line, 23, 4);
    if (ires && run) run->residue = *ires;
    return ires;
}

// The numbers of an atom record, converted before anything is stored.
struct RecordNumbers {
    int serial;  // INT_MIN for asterisks
    int residue_number;
    double x, y, z, occupancy, temperature;
};

// Every numeric field of columns 1-66; a field that is not a number ends
// the run with a report naming the line, the columns and their text.
[[gnu::always_inline]] inline RecordNumbers read_record_numbers(const LineReader& reader,
                                                                std::string_view line,
                                                                NumberRun* run) {
    std::optional<int> serial = serial_value(line, run);
    if (!serial) fail_field(reader, line, "serial number", 7, 5);
    RecordNumbers numbers;
    numbers.serial = *serial;
    std::optional<int> ires = residue_value(line, run);
    if (!ires) fail_field(reader, line, "residue number", 23, 4);
    numbers.residue_number = *ires;
    numbers.x = read_real_or_fail(reader, line, "x coordinate", 31, 8, 3);
    numbers.y = read_real_or_fail(reader, line, "y coordinate", 39, 8, 3);
    numbers.z = read_real_or_fail(reader, line, "z coordinate", 47, 8, 3);
    numbers.occupancy = read_real_or_fail(reader, line, "occupancy", 55, 6, 2);
    numbers.temperature = read_real_or_fail(reader, line, "temperature factor", 61, 6, 2);
    return numbers;
}

[[gnu::always_inline]] inline void store_record(AtomTable& table, size_t i, std::string_view line,
                                                const RecordNumbers& numbers) {
    // An atom record's name is one of two (is_atom_record).
    const bool hetatm = line[0] == 'H';
    table.hetatm[i] = hetatm;
    read_text_field(line, 13, 4, table.atom_name[i].data());
    read_text_field(line, 18, 3, table.residue_name[i].data());
    read_text_field(line, 22, 1, &table.chain[i]);
    table.chain[i] = chain_to_keep(table.chain[i], hetatm);
    table.residue_number[i] = numbers.residue_number;
    table.x[i] = numbers.x;
    table.y[i] = numbers.y;
    table.z[i] = numbers.z;
    table.occupancy[i] = numbers.occupancy;
    table.b_factor[i] = numbers.temperature;
}

// With every position kept, the positions that the choice of one per
// residue (coords/alternates) is sure to drop are dropped while reading,
// by both passes alike, so that the table never holds them: an atom record
// at another position than blank and A whose atom name a record at the
// usual position gave before it, in one run of records of one residue
// (the same columns 22-27 and record name, only ANISOU records between).
// The choice then decides the rest as before: it keeps a name that the
// usual position gives, and that position over any other. Hexadecimal
// numbers may read one text as two numbers: there the choice decides all.
struct UsualNames {
    static constexpr size_t kMost = 64;  // past these, the choice decides
    bool on = true;
    bool open = false;
    uint64_t residue = 0;
    size_t count = 0;
    std::array<uint32_t, kMost> names{};

    void end_run() { open = false; }
    bool keeps(std::string_view line);
};

bool UsualNames::keeps(std::string_view line) {
    if (!on) return true;
    // Columns 13-27 as read, blanks past the line's end.
    char padded[15];
    const char* columns = line.data() + 12;
    if (line.size() < 27) {
        read_text_field(line, 13, 15, padded);
        columns = padded;
    }
    // Columns 22-27 and the record name's first letter, loaded as numbers
    // (bytes stored one by one and loaded as one stall the load).
    uint32_t chain_number;
    uint16_t number_end;
    std::memcpy(&chain_number, columns + 9, sizeof chain_number);
    std::memcpy(&number_end, columns + 13, sizeof number_end);
    const uint64_t key = chain_number | uint64_t{number_end} << 32 |
                         uint64_t{static_cast<unsigned char>(line[0])} << 48;
    if (!open || key != residue) {
        residue = key;
        open = true;
        count = 0;
    }
    uint32_t name;
    std::memcpy(&name, columns, sizeof name);
    if (is_usual_position(columns[4])) {
        if (count < kMost) names[count++] = name;
        return true;
    }
    const uint32_t* const given = names.data();
    return std::find(given, given + count, name) == given + count;
}

// ANISOU records stand between an atom's record and the next without
// ending a run of one residue's records, and are none of the records that
// the viewer output notes.
[[gnu::always_inline]] inline bool is_anisou_record(std::string_view line) {
    return line.size() >= 6 && std::memcmp(line.data(), "ANISOU", 6) == 0;
}

// Whether the atom record `line` goes into the table.
[[gnu::always_inline]] inline bool kept_record(std::string_view line, bool every_position,
                                               UsualNames& usual) {
    return every_position ? usual.keeps(line) : is_kept_record(line);
}

// First pass: the kept records up to the first atom record whose serial is
// not a number. That record is reported by the second pass, after any
// earlier record that is faulty in a field this pass does not convert.
int count_kept_records(LineReader& reader, const LoadOptions& options) {
    const bool every_position = options.every_position;
    NumberRun numbers;
    NumberRun* run = options.hexadecimal_numbers ? &numbers : nullptr;
    int natom = 0;
    UsualNames usual;
    usual.on = !options.hexadecimal_numbers;
    std::string_view line;
    while (next_line(reader, line)) {
        if (!is_atom_record(line)) {
            if (!is_anisou_record(line)) usual.end_run();
            continue;
        }
        if (!serial_value(line, run)) break;
        if (!kept_record(line, every_position, usual)) continue;
        if (natom == INT_MAX) fail_run(reader.name, "more atom records than the table can hold");
        ++natom;
    }
    return natom;
}

// The decimals a real field gives past `least` (its point elsewhere than
// the format's place: " 1.23456" in columns 31-38), for the mmCIF output.
int field_decimals_past(std::string_view line, int first_col, int w, int least) {
    if (line.size() < static_cast<size_t>(first_col)) return 0;
    return decimals_past(line.substr(static_cast<size_t>(first_col - 1), static_cast<size_t>(w)),
                         least);
}

uint16_t given_decimals(std::string_view line) {
    // Most lines: each point where the format puts it, no more decimals.
    if (line.size() >= 66 && line[34] == '.' && line[42] == '.' && line[50] == '.' &&
        line[57] == '.' && line[63] == '.') {
        return 0;
    }
    const std::string_view columns = line.substr(0, 66);
    uint16_t packed = 0;
    put_extra_decimals(packed, DecimalsOf::x, field_decimals_past(columns, 31, 8, 3));
    put_extra_decimals(packed, DecimalsOf::y, field_decimals_past(columns, 39, 8, 3));
    put_extra_decimals(packed, DecimalsOf::z, field_decimals_past(columns, 47, 8, 3));
    put_extra_decimals(packed, DecimalsOf::occupancy, field_decimals_past(columns, 55, 6, 2));
    put_extra_decimals(packed, DecimalsOf::b_factor, field_decimals_past(columns, 61, 6, 2));
    return packed;
}

// Columns 21, 27 and 77-80, the model and the piece, for the viewer output.
void store_extras(AtomTable& table, size_t i, std::string_view line, const RecordNumbers& numbers,
                  int model, int piece, bool serials) {
    read_text_field(line, 27, 1, &table.icode[i]);
    table.chain_tail[i] = {' ', ' ', ' '};
    read_text_field(line, 21, 1, &table.residue_name_tail[i][0]);
    table.residue_name_tail[i][1] = ' ';
    char columns[4];
    read_text_field(line, 77, 4, columns);
    // Where the input names no element, none is written: PyMOL then reads
    // the output as it reads the input.
    if (!element_of_symbol(std::string_view(columns, 2), table.element[i].data()) &&
        !element_of_symbol(std::string_view(columns + 1, 1), table.element[i].data())) {
        table.element[i] = {' ', ' '};
    }
    charge_of_columns(std::string_view(columns + 2, 2), table.charge[i].data());
    table.model[i] = model;
    table.asym[i] = piece;
    char altloc;
    read_text_field(line, 17, 1, &altloc);
    table.altloc[i] = altloc;
    read_text_field(line, 73, 4, table.segid[i].data());
    if (serials) table.serial[i] = numbers.serial;
    table.decimals[i] = given_decimals(line);
}

bool is_model_record(std::string_view line) {
    return line.substr(0, 6) == "MODEL ";
}

// A TER record ends a piece of the file (a polymer, a ligand group).
bool is_ter_record(std::string_view line) {
    return line.substr(0, 3) == "TER" && (line.size() == 3 || line[3] == ' ');
}

// The number a MODEL record gives; without one, the model after the one
// before is meant.
std::optional<int> model_number(std::string_view line) {
    std::string_view rest = line.substr(6);
    size_t first = rest.find_first_not_of(' ');
    int number = 0;
    if (first == std::string_view::npos ||
        std::from_chars(rest.data() + first, rest.data() + rest.size(), number).ec != std::errc()) {
        return std::nullopt;
    }
    return number;
}

// Model and piece numbers count on past the largest int the way the machine wraps,
// without the undefined behaviour of a signed overflow.
int model_plus(int model, unsigned added) {
    return static_cast<int>(static_cast<unsigned>(model) + added);
}

// MODEL, TER and CRYST1 records, for the viewer output, and with a header
// the records that describe copies, gathered in `copy_lines` (their rows run
// across records). Only the atom table of `loaded` is not touched: a stretch
// of lines read on its own thread notes them apart.
void note_other_record(std::string_view line, LoadedStructure& loaded, std::string& copy_lines,
                       int& model, int& piece, bool header, bool extras) {
    if (header && is_copy_record(line)) {
        copy_lines.append(line.substr(0, 80));
        copy_lines += '\n';
    }
    if (extras && is_bond_record(line)) read_bond_record(line, loaded.bond_records);
    if (extras && is_secondary_record(line)) read_secondary_record(line, loaded.secondary);
    if (is_ter_record(line)) {
        piece = model_plus(piece, 1);
    } else if (is_model_record(line)) {
        std::optional<int> number = model_number(line);
        model = number ? *number : model_plus(model, 1);
        loaded.models = true;
    } else if (line.substr(0, 6) == "CRYST1" && !loaded.cell) {
        loaded.cell = cell_of_cryst1(line);
    } else if (line.substr(0, 5) == "SCALE") {
        note_scale_record(line, loaded.scale);
    }
}

// Every atom record, kept or not, is converted; each kept one goes to the
// entry of `table` that `next_entry` gives, and the other records are noted
// in `notes` and `copy_lines`, starting in `model` and `piece` (TER records
// counted). Reading ends early where `keep_going` says so.
template <class NextEntry, class KeepGoing>
void read_atom_records(LineReader& reader, AtomTable& table, LoadedStructure& notes,
                       std::string& copy_lines, int model, int piece, const LoadOptions& options,
                       NextEntry next_entry, KeepGoing keep_going) {
    const bool header = options.header;
    NumberRun numbers_so_far;
    NumberRun* run = options.hexadecimal_numbers ? &numbers_so_far : nullptr;
    UsualNames usual;
    usual.on = !options.hexadecimal_numbers;
    std::string_view line;
    while (next_line(reader, line) && keep_going(reader)) {
        if (!is_atom_record(line)) {
            if (is_anisou_record(line)) continue;
            usual.end_run();
            if (table.extras || header)
                note_other_record(line, notes, copy_lines, model, piece, header, table.extras);
            continue;
        }
        if (table.extras && may_hold_control_byte(line)) refuse_control_bytes(reader, line);
        RecordNumbers numbers = read_record_numbers(reader, line, run);
        if (table.extras && line.size() < kCoordinatesEnd) fail_cut(reader, line);
        if (table.extras && may_hold_blank_inside(line)) refuse_blanks_inside_numbers(reader, line);
        ++notes.atom_records;
        if (!kept_record(line, options.every_position, usual)) continue;
        size_t i = next_entry();
        store_record(table, i, line, numbers);
        if (table.extras) store_extras(table, i, line, numbers, model, piece, options.serials);
    }
}

constexpr auto read_to_the_end = [](const LineReader&) { return true; };

// Second pass: the table has its final size.
void fill_table(LineReader& reader, LoadedStructure& loaded, std::string& copy_lines,
                const LoadOptions& options) {
    int filled = 0;
    read_atom_records(
        reader, loaded.table, loaded, copy_lines, 0, 0, options,
        [&] {
            if (filled == loaded.table.natom) fail_changed(reader);
            return static_cast<size_t>(filled++);
        },
        read_to_the_end);
    if (filled != loaded.table.natom) fail_changed(reader);
}

// A compressed input is decompressed once: the table grows as records come,
// with the same records and the same reports as the two passes give.
void load_in_one_pass(LineReader& reader, LoadedStructure& loaded, std::string& copy_lines,
                      const LoadOptions& options) {
    size_t capacity = 0;
    read_atom_records(
        reader, loaded.table, loaded, copy_lines, 0, 0, options,
        [&] { return add_entry(loaded.table, capacity, reader.name); }, read_to_the_end);
    fit_table(loaded.table, reader.name);
}

// Reading on several threads: each stretch of the file is read by its own
// reader, by offset, in both passes. What the sequential passes give in
// file order is put together from the stretches in file order: counts add
// up, the model and piece numbers run on from the stretch before, the first
// CRYST1 and the first faulty record are those of the first stretch that
// has one.

constexpr size_t kStretchBuffer = size_t{1} << 20;
// How often a thread looks whether an earlier stretch has ended reading.
constexpr long long kLinesBetweenLooks = 4096;

// What the MODEL records of a stretch make of the model number it starts
// in: the last one with a number sets it, and each one after that adds 1.
struct ModelChange {
    bool set = false;
    int number = 0;
    unsigned added = 0;

    void note(std::string_view line) {
        if (std::optional<int> given = model_number(line)) {
            set = true;
            number = *given;
            added = 0;
        } else {
            ++added;
        }
    }
    int after(int model) const { return model_plus(set ? number : model, added); }
};

// What a stretch's reader gives and is given.
struct RecordStretch {
    LineReader reader;

    // First pass.
    long long kept = 0;
    long long lines = 0;
    bool faulty_serial = false;  // counting stopped at a serial that is not a number
    ModelChange models;
    unsigned pieces = 0;  // TER records
    bool conect = false;  // it has CONECT records

    // Second pass, which starts where the stretches before leave off.
    size_t first_entry = 0;
    int first_model = 0;
    int first_piece = 0;
    LoadedStructure notes;  // its table stays empty
    std::string copy_lines;
};

bool ended_before(const LineReader& reader, const Stretches& stretches, size_t index) {
    return reader.line_number % kLinesBetweenLooks == 0 && ended_before(stretches, index);
}

// The first pass over one stretch, as count_kept_records, with its lines
// and, for the viewer output, its MODEL and TER records.
void count_stretch(RecordStretch& stretch, size_t index, Stretches& stretches,
                   const LoadOptions& options) {
    const bool extras = options.extras;
    LineReader& reader = stretch.reader;
    long long kept = 0;
    UsualNames usual;
    usual.on = !options.hexadecimal_numbers;
    std::string_view line;
    while (next_line(reader, line)) {
        if (ended_before(reader, stretches, index)) break;
        if (!is_atom_record(line)) {
            if (is_anisou_record(line)) continue;
            usual.end_run();
            if (!extras) continue;
            if (is_ter_record(line)) {
                ++stretch.pieces;
            } else if (is_model_record(line)) {
                stretch.models.note(line);
            } else if (!stretch.conect && line.substr(0, 6) == "CONECT") {
                stretch.conect = true;
            }
            continue;
        }
        if (!serial_is_number(line)) {
            stretch.faulty_serial = true;
            end_text_at(stretches, index);
            break;
        }
        kept += kept_record(line, options.every_position, usual);
    }
    stretch.kept = kept;
    stretch.lines = reader.line_number;
    release_walked_pages(reader);
}

// The second pass over one stretch, into its share of the table, its lines
// counted from 1 again.
void fill_stretch(RecordStretch& stretch, size_t index, const Stretches& stretches,
                  AtomTable& table, const LoadOptions& options) {
    LineReader& reader = stretch.reader;
    rewind_lines(reader);
    const size_t kept = static_cast<size_t>(stretch.kept);
    size_t filled = 0;
    read_atom_records(
        reader, table, stretch.notes, stretch.copy_lines, stretch.first_model, stretch.first_piece,
        options,
        [&] {
            if (filled == kept) fail_changed(reader);
            return stretch.first_entry + filled++;
        },
        [&](const LineReader& at) { return !ended_before(at, stretches, index); });
    release_walked_pages(reader);
    if (filled != kept) fail_changed(reader);
}

// Stretches per core: a core that starts late or is slowed by another
// process's work reads fewer of them.
constexpr size_t kStretchesPerCore = 4;

// 1 for small files, for one core and for what cannot be read by offset.
size_t count_of_stretches(int fd, const LoadOptions& options, long long& size) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return 1;
    size = static_cast<long long>(status.st_size);
    if (options.parts > 0) return std::min<size_t>(options.parts, kMostParts);
    if (size < kStretchedFrom || usable_cores() < 2) return 1;
    // Each stretch half the size from which a file is read in stretches.
    const size_t most = static_cast<size_t>(size / (kStretchedFrom / 2));
    return std::min(usable_cores() * kStretchesPerCore, most);
}

// With more than one stretch, loads from `reader`'s file and returns true;
// else leaves the sequential passes to the caller. Not inlined, so that
// the sequential passes keep the registers and the stack frame they have
// without the threads' code beside them.
[[gnu::noinline]] bool load_in_stretches(LineReader& reader, const LoadOptions& options,
                                         LoadedStructure& loaded, std::string& copy_lines) {
    // The stretches' ranges are cut at line feeds, which such a file has not.
    if (reader.input.line_ends == LineEnds::returns) return false;
    if (options.hexadecimal_numbers) return false;  // the run goes from line to line
    const InputBytes& file = reader.input;
    const std::string_view name = reader.name;
    long long size = 0;
    const size_t count = count_of_stretches(file.fd, options, size);
    if (count <= 1) return false;
    reader.buffer.reset();  // each stretch has its own
    Stretches stretches;
    cut_stretches(stretches, 0, size, count,
                  [&](long long from) { return line_start_at(file, from, size); });
    std::vector<RecordStretch> records(count);
    const size_t capacity = std::min(options.buffer_size, kStretchBuffer);
    for (size_t k = 0; k < count; ++k) {
        const Stretch& stretch = stretches.parts[k];
        records[k].reader = open_line_range(file, stretch.begin, stretch.end, capacity);
    }

    read_stretches(stretches, [&](size_t k) { count_stretch(records[k], k, stretches, options); });
    // The stretches that the second pass reads: up to the first faulty
    // serial, which that pass reports unless an earlier record is faulty.
    size_t used = count;
    long long natom = 0;
    int model = 0;
    int piece = 0;
    join_in_file_order(stretches, [&](size_t k, long long) {
        RecordStretch& stretch = records[k];
        stretch.first_entry = static_cast<size_t>(natom);
        stretch.first_model = model;
        stretch.first_piece = piece;
        natom += stretch.kept;
        if (natom > INT_MAX) fail_run(name, "more atom records than the table can hold");
        if (stretch.faulty_serial) {
            used = k + 1;
            return JoinStep{Joined::ended, stretch.lines};
        }
        model = stretch.models.after(model);
        piece = model_plus(piece, stretch.pieces);
        return JoinStep{Joined::go_on, stretch.lines};
    });

    loaded.table = create_table(static_cast<int>(natom), name, options.extras);
    // Without CONECT records no serial is asked for: its pages stay unused.
    LoadOptions filling = options;
    filling.serials =
        options.serials && std::any_of(records.begin(), records.end(),
                                       [](const RecordStretch& r) { return r.conect; });
    read_again(stretches, used);
    read_stretches(
        stretches, [&](size_t k) { fill_stretch(records[k], k, stretches, loaded.table, filling); },
        used);
    join_in_file_order(
        stretches,
        [&](size_t k, long long) {
            return JoinStep{Joined::go_on, records[k].lines};
        },
        used);
    // The faulty serial that the first pass stopped at has gone.
    if (used < count) fail_changed(records[0].reader);
    for (RecordStretch& stretch : records) {
        loaded.atom_records += stretch.notes.atom_records;
        loaded.models = loaded.models || stretch.notes.models;
        if (!loaded.cell) loaded.cell = std::move(stretch.notes.cell);
        for (size_t k = 0; k < 12; ++k) {
            if (!loaded.scale.values[k].empty()) continue;
            loaded.scale.values[k] = stretch.notes.scale.values[k];
            loaded.scale.numbers[k] = stretch.notes.scale.numbers[k];
        }
        copy_lines += stretch.copy_lines;
        BondRecords& bonds = stretch.notes.bond_records;
        loaded.bond_records.conect.insert(loaded.bond_records.conect.end(), bonds.conect.begin(),
                                          bonds.conect.end());
        for (LinkRecord& link : bonds.links) loaded.bond_records.links.push_back(std::move(link));
        for (Helix& helix : stretch.notes.secondary.helices) {
            loaded.secondary.helices.push_back(std::move(helix));
        }
        for (Strand& strand : stretch.notes.secondary.strands) {
            loaded.secondary.strands.push_back(std::move(strand));
        }
    }
    return true;
}

}  // namespace

LoadedStructure load_pdb_records(LineReader& reader, const LoadOptions& options) {
    LoadedStructure loaded;
    loaded.table.extras = options.extras;
    std::string copy_lines;
    if (is_compressed(reader.input)) {
        load_in_one_pass(reader, loaded, copy_lines, options);
    } else if (!load_in_stretches(reader, options, loaded, copy_lines)) {
        int natom = count_kept_records(reader, options);
        loaded.table = create_table(natom, reader.name, options.extras);
        rewind_lines(reader);
        fill_table(reader, loaded, copy_lines, options);
    }
    loaded.copy_records = read_copy_records(copy_lines);
    return loaded;
}
