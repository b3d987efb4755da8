/*
 * Parses HELIX and SHEET lines into SecondaryStructure and formats its elements back into the same
 * columns. Column arguments count from 1, as the format's tables do, and the put functions
 * subtract 1 to reach the buffer. Reading drops an element if either end residue lacks a number.
 * Writing goes through the helices and then the strands with one running index into the per-copy
 * flags, so those flags must follow the same order.
 */
#include "pdb/helix_sheet.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "columns/fields.hpp"

namespace {

// The text starts as w blanks, and the result is trimmed, so an empty string means a blank field.
std::string text_field(std::string_view line, int first_col, int w) {
    std::string text(static_cast<size_t>(w), ' ');
    read_text_field(line, first_col, w, text.data());
    return std::string(trimmed(text));
}

// A residue at columns: name (3), chain (1), number (4), insertion code (1).
std::optional<NamedResidue> residue_at(std::string_view line, int name, int chain, int number) {
    std::optional<int> value = read_int_field(line, number, 4);
    // The separate blank test makes an empty number field name no residue, whatever read_int_field
    // returns for blanks.
    if (!value || text_field(line, number, 4).empty()) return std::nullopt;
    NamedResidue residue;
    residue.name = text_field(line, name, 3);
    char c = ' ';
    read_text_field(line, chain, 1, &c);
    // The chain is kept as one character even when it is a blank, so an unnamed chain becomes " "
    // and not an empty string.
    residue.chain = std::string(1, c);
    residue.number = *value;
    read_text_field(line, number + 4, 1, &residue.icode);
    return residue;
}

// HELIX:  8-10 serial, 12-14 helix id, 16-18 first residue, 20 its chain,
// 22-25 its number, 26 its insertion code, 28-38 the last alike, 39-40
// class, 41-70 comment, 72-76 length.
void read_helix(std::string_view line, SecondaryStructure& secondary) {
    std::optional<NamedResidue> first = residue_at(line, 16, 20, 22);
    std::optional<NamedResidue> last = residue_at(line, 28, 32, 34);
    if (!first || !last) return;
    Helix helix;
    helix.helix_id = text_field(line, 12, 3);
    helix.first = *first;
    helix.last = *last;
    helix.helix_class = read_int_field(line, 39, 2).value_or(0);
    // A blank length leaves the field's default, and an unreadable one becomes -1, which the
    // writer takes as no length and leaves blank.
    if (!text_field(line, 72, 5).empty()) helix.length = read_int_field(line, 72, 5).value_or(-1);
    secondary.helices.push_back(std::move(helix));
}

// SHEET:  8-10 strand, 12-14 sheet id, 15-16 strands, 18-20 first residue,
// 22 its chain, 23-26 its number, 27 its insertion code, 29-38 the last
// alike, 39-40 sense (the registration after it is not kept).
void read_strand(std::string_view line, SecondaryStructure& secondary) {
    std::optional<NamedResidue> first = residue_at(line, 18, 22, 23);
    std::optional<NamedResidue> last = residue_at(line, 29, 33, 34);
    if (!first || !last) return;
    Strand strand;
    strand.id = text_field(line, 8, 3);
    strand.sheet = text_field(line, 12, 3);
    strand.first = *first;
    strand.last = *last;
    const int sense = read_int_field(line, 39, 2).value_or(0);
    // Reduced to its sign: 5 becomes 1 and -2 becomes -1, while an unreadable sense has already
    // become 0.
    strand.sense = sense > 0 ? 1 : sense < 0 ? -1 : 0;
    secondary.strands.push_back(std::move(strand));
}

// Right-adjusted in w columns, its first w characters where longer.
void put_right(char* out, std::string_view text, size_t w) {
    // For example "7" in three columns is written as two blanks and the digit; an empty text
    // leaves the buffer as it was.
    if (text.size() > w) text = text.substr(0, w);
    if (!text.empty()) std::memcpy(out + (w - text.size()), text.data(), text.size());
}

// A residue at columns: name (3), chain (1), number (4), insertion code.
void put_residue(char* line, const NamedResidue& residue, int name, int chain, int number) {
    put_right(line + name - 1, residue.name, 3);
    line[chain - 1] = residue.chain.empty() ? ' ' : residue.chain[0];
    format_int_field(residue.number, 4, line + number - 1);
    // The insertion code follows the four number columns: with number 22 the digits fill columns
    // 22 to 25 and index 25 is column 26.
    line[number + 3] = residue.icode;
}

// Cuts trailing blanks and ends the line in place, so the buffer needs one byte beyond length;
// with 80 columns that is why the caller's array has 81.
void put_line(OutputBuffer& output, char* line, size_t length) {
    while (length > 0 && line[length - 1] == ' ') --length;
    line[length] = '\n';
    std::memcpy(reserve_output(output, length + 1), line, length + 1);
}

// Each inner vector holds one copy's flags, indexed by element, and must reach index k. With no
// copies the answer is false and nothing is written.
bool written_by_any(const std::vector<std::vector<char>>& written, size_t k) {
    return std::any_of(written.begin(), written.end(),
                       [&](const std::vector<char>& copy) { return copy[k] != 0; });
}

}  // namespace

bool is_secondary_record(std::string_view line) {
    return line.substr(0, 6) == "HELIX " || line.substr(0, 6) == "SHEET ";
}

void read_secondary_record(std::string_view line, SecondaryStructure& secondary) {
    if (line.substr(0, 5) == "HELIX") {
        read_helix(line, secondary);
    } else {
        // Anything other than HELIX is taken as a strand, so is_secondary_record has to have
        // accepted the line first.
        read_strand(line, secondary);
    }
}

void write_helix_sheet_records(OutputBuffer& output, const SecondaryStructure& secondary,
                               const std::vector<std::vector<char>>& written) {
    char line[81];
    int serial = 0;
    size_t k = 0;
    for (const Helix& helix : secondary.helices) {
        // The index advances for skipped helices too, which keeps it in step with the flags: after
        // three helices the first strand is flag 3, however many were written.
        if (!written_by_any(written, k++)) continue;
        // HELIX:  8-10 serial, 12-14 id, 16-26 first residue, 28-38 last,
        // 39-40 class, 72-76 length.
        std::memset(line, ' ', 80);
        std::memcpy(line, "HELIX ", 6);
        // Serials count written helices, so they stay consecutive when some are skipped; a helix
        // without an id takes its serial as one.
        format_int_field(++serial, 3, line + 7);
        put_right(line + 11, helix.helix_id.empty() ? std::to_string(serial) : helix.helix_id, 3);
        put_residue(line, helix.first, 16, 20, 22);
        put_residue(line, helix.last, 28, 32, 34);
        if (helix.helix_class > 0) format_int_field(helix.helix_class, 2, line + 38);
        if (helix.length >= 0) format_int_field(helix.length, 5, line + 71);
        put_line(output, line, 80);
    }
    for (size_t s = 0; s < secondary.strands.size(); ++s) {
        const Strand& strand = secondary.strands[s];
        if (!written_by_any(written, k++)) continue;
        // SHEET:  8-10 strand, 12-14 sheet, 15-16 its strands, 18-27 first
        // residue, 29-38 last, 39-40 sense.
        const long long strands =
            std::count_if(secondary.strands.begin(), secondary.strands.end(),
                          [&](const Strand& other) { return other.sheet == strand.sheet; });
        std::memset(line, ' ', 80);
        std::memcpy(line, "SHEET ", 6);
        put_right(line + 7, strand.id, 3);
        put_right(line + 11, strand.sheet, 3);
        // The strand count is taken from the strands sharing this sheet id, and capped at 99 to
        // stay within two columns.
        format_int_field(static_cast<int>(std::min<long long>(strands, 99)), 2, line + 14);
        put_residue(line, strand.first, 18, 22, 23);
        put_residue(line, strand.last, 29, 33, 34);
        format_int_field(strand.sense, 2, line + 38);
        put_line(output, line, 40);
    }
}
