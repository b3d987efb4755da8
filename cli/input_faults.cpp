/*
 * Finds out why a structure file cannot be taken and words the refusal or warning.
 * no_atom_records_cause and check_last_record look at the file's bytes through its descriptor,
 * with reads that leave the file offset where it was. The hexadecimal checks work on what a load
 * gave: hexadecimal_field recognises a failure by its text for both is_hexadecimal_number and
 * name_hexadecimal_numbers, while steps_from_9999_to_2710 scans a table that loaded without one.
 */
#include "cli/input_faults.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "base/text.hpp"
#include "cli/files.hpp"

namespace {

// A file shorter than two bytes gives a short read and so is not gzip.
bool starts_as_gzip(int fd) {
    unsigned char magic[2] = {};
    return ::pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

// The numbers of an atom record that the reader takes from its columns.
struct NumberField {
    // Both ends belong to the field.
    int first, last;  // columns, from 1
    const char* name;
};
constexpr NumberField kNumbers[] = {{7, 11, "serial number"},      {23, 26, "residue number"},
                                    {31, 38, "x coordinate"},      {39, 46, "y coordinate"},
                                    {47, 54, "z coordinate"},      {55, 60, "occupancy"},
                                    {61, 66, "temperature factor"}};

// A complete record reaches its element columns (77-78).
constexpr size_t kWholeRecord = 78;

}  // namespace

std::string no_atom_records_cause(int fd, const std::string& input) {
    struct stat status;
    // Tested first, since an empty file named .gz would otherwise be reported as not
    // gzip-compressed.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) {
        return "an empty file: it holds no byte (a download or copy that failed?); fetch or "
               "copy it again";
    }
    if (ends_with(input, ".gz") && !starts_as_gzip(fd)) {
        return "not gzip-compressed data, though its name ends in .gz, nor a PDB, mmCIF or "
               "BinaryCIF file (a web page or an error message saved under its name?); fetch it "
               "again";
    }
    return "no atom records (ATOM or HETATM); talven-cli reads PDB and mmCIF files, plain or "
           "gzip-compressed";
}

void check_last_record(int fd, const std::string& shown, Messages& messages) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return;
    if (starts_as_gzip(fd)) return;  // a cut stream fails as such
    char tail[256];
    const off_t size = status.st_size;
    // A file of 1000 bytes is read from offset 744, one of 100 bytes from 0.
    const off_t from = std::max<off_t>(0, size - static_cast<off_t>(sizeof tail));
    const ssize_t n = ::pread(fd, tail, static_cast<size_t>(size - from), from);
    if (n <= 0 || tail[n - 1] == '\n' || tail[n - 1] == '\r') return;
    const std::string_view text(tail, static_cast<size_t>(n));
    const size_t start = text.find_last_of("\r\n");
    if (start == std::string_view::npos && from > 0) return;  // a line longer than any record
    const std::string_view line = text.substr(start == std::string_view::npos ? 0 : start + 1);
    if (!starts_with_lower(line, "atom") && !starts_with_lower(line, "hetatm")) return;
    // Only names in capitals go on. compare stops at the line's end, so a line shorter than the
    // name is merely unequal.
    if (line.compare(0, 4, "ATOM") != 0 && line.compare(0, 6, "HETATM") != 0) return;
    if (line.size() >= kWholeRecord) return;  // only its line end is missing
    const size_t columns = line.size();
    // A number cut in the middle can still read as a different number, so this is refused, not
    // warned about. A line of 42 columns ends inside y (39-46) and fails; one of 38 holds all of x
    // and nothing of y, and gets the warning below.
    for (const NumberField& field : kNumbers) {
        if (columns >= static_cast<size_t>(field.first) &&
            columns < static_cast<size_t>(field.last)) {
            fail_run(shown, "the file ends inside an atom record, at column " +
                                std::to_string(columns) + " of its " + field.name + " (columns " +
                                std::to_string(field.first) + "-" + std::to_string(field.last) +
                                "), without a line end: it is cut short; fetch it again");
        }
    }
    messages.push_back("warning: " + printable(shown) +
                       ": the file ends inside an atom record, after column " +
                       std::to_string(columns) +
                       ", without a line end: it may be cut short (the record's missing "
                       "columns read as blanks); fetch it again if so");
}

namespace {

// 's' for a serial, 'r' for a residue number, else 0.
char hexadecimal_field(const RunFailure& failure) {
    if (failure.line <= 0) return 0;
    const std::string_view cause = failure.cause;
    // The fault is known by its wording alone: these prefixes must match the reader's message
    // letter for letter, or the number is no longer recognised.
    const bool serial = cause.rfind("the serial number in columns 7-11 is not a number: '", 0) == 0;
    const bool residue =
        cause.rfind("the residue number in columns 23-26 is not a number: '", 0) == 0;
    if (!serial && !residue) return 0;
    // The first quote is the one that ends the prefix; the length also leaves out the cause's last
    // character, the closing quote.
    const size_t open = cause.find('\'');
    const std::string_view value = trimmed(cause.substr(open + 1, cause.size() - open - 2));
    // Lower-case digits with at least one letter: "186a0" (100,000) passes, while "A0000", the
    // hybrid-36 form, does not.
    const bool hexadecimal = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return is_digit(c) || (c >= 'a' && c <= 'f');
    }) && std::any_of(value.begin(), value.end(), [](char c) { return c >= 'a'; });
    if (!hexadecimal) return 0;
    return serial ? 's' : 'r';
}

}  // namespace

bool is_hexadecimal_number(const RunFailure& failure) {
    return hexadecimal_field(failure) != 0;
}

// 2710 is 10,000 in hexadecimal (2*4096 + 7*256 + 16). Comparing neighbouring atoms is enough, as
// the last atom of residue 9999 stands right before the first of the next.
bool steps_from_9999_to_2710(const AtomTable& table) {
    for (int i = 1; i < table.natom; ++i) {
        if (table.residue_number[i] == 2710 && table.residue_number[i - 1] == 9999) return true;
    }
    return false;
}

// Leaves any other failure untouched. A second call adds nothing, because the longer cause no
// longer ends at the quoted value.
void name_hexadecimal_numbers(RunFailure& failure) {
    const char field = hexadecimal_field(failure);
    if (field == 0) return;
    const bool serial = field == 's';
    failure.cause += std::string(": a hexadecimal ") + (serial ? "serial" : "residue") +
                     " number, as VMD and NAMD write them past " +
                     (serial ? "99,999 atoms" : "9,999 residues") + ", but not after the " +
                     (serial ? "serial 99,999" : "residue number 9,999") +
                     " that would tell it so; write the structure as mmCIF (or PDB with hybrid-36 "
                     "numbers, as gemmi convert does) and give that";
    failure.fault = Fault::damaged_input;
}
