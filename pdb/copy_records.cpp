#include "pdb/copy_records.hpp"

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.hpp"

namespace {

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Columns [at, at + width) counted from 0, as far as the line reaches,
// cut at a carriage return, blanks around them trimmed.
std::string_view field(std::string_view line, size_t at, size_t width) {
    if (at >= line.size()) return {};
    std::string_view text = line.substr(at, width);
    text = text.substr(0, text.find_first_of(std::string_view("\r\0", 2)));
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The number that the field starts with; 0 where it starts with none.
double number_at(std::string_view line, size_t at, size_t width) {
    std::string_view text = field(line, at, width);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A matrix of three records, rows filled as they come: the matrix row
// (column 6, a digit) and its values from columns 11, 21, 31 and 46; the
// row's number, 3 completing the matrix. A record of fewer than 46 columns
// (`length`) gives none.
struct Rows {
    GivenMatrix matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    int take(std::string_view line, size_t length) {
        if (length < 46) return 0;
        const int n = line[5] - '0';
        if (n >= 1 && n <= 3) {
            const size_t row = static_cast<size_t>(n - 1);
            for (size_t k = 0; k < 3; ++k) matrix[4 * row + k] = number_at(line, 10 + 10 * k, 10);
            matrix[4 * row + 3] = number_at(line, 45, 10);
        }
        return n;
    }
    void reset() { matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; }
    bool identity() const { return matrix == GivenMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; }
};

// Whether the text from column 12 (index 11) starts with `words` and the
// record's first colon from there is at index `colon`.
bool says(std::string_view line, size_t colon, std::string_view words) {
    return line.find(':', 11) == colon && line.substr(11, words.size()) == words;
}

void read_remark_350(std::string_view line, Rows& rows, CopyRecords& records) {
    if (says(line, 22, "BIOMOLECULE")) {
        records.assemblies.emplace_back().id = std::string(field(line, 23, 20));
        return;
    }
    if (records.assemblies.empty()) return;
    GivenAssembly& assembly = records.assemblies.back();
    if (line.substr(11, 7) == "  BIOMT") {
        const std::string_view rest = line.substr(13);
        if (rows.take(rest, rest.size()) == 3 && !assembly.generators.empty()) {
            assembly.generators.back().operators.push_back(
                {std::string(field(line, 20, 3)), rows.matrix});
            rows.reset();
        }
    } else if (says(line, 44, "AUTHOR DETERMINED")) {
        assembly.details = std::string(field(line, 45, 35));
    } else if (says(line, 51, "SOFTWARE DETERMINED")) {
        assembly.details = std::string(field(line, 52, 28));
    } else if (says(line, 40, "APPLY THE FOLLOWING TO CHAINS") ||
               says(line, 40, "                   AND CHAINS")) {
        if (line[11] == 'A') {
            assembly.generators.emplace_back();
        } else if (assembly.generators.empty()) {
            return;
        }
        const std::string_view chains = field(line, 41, 39);
        std::vector<std::string>& into = assembly.generators.back().chains;
        for (size_t at = chains.find_first_not_of(", "); at != std::string_view::npos;) {
            const size_t end = chains.find_first_of(", ", at);
            into.emplace_back(chains.substr(at, end - at));
            at = chains.find_first_not_of(", ", end);
        }
    }
}

// Numbers after one another, each read from where the one before ends,
// blanks before it passed over; false once one does not read.
struct Numbers {
    std::string_view rest;
    template <class T>
    bool next(T& value) {
        while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
        if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (error != std::errc()) return false;
        rest.remove_prefix(static_cast<size_t>(end - rest.data()));
        return true;
    }
};

// "REMARK 290   SMTRY1   1  1.000000  0.000000  0.000000  0.00000":
// operators numbered from 1, each new number the next.
void read_smtry(std::string_view line, CopyRecords& records) {
    if (line.compare(0, 18, "REMARK 290   SMTRY") != 0 || line.size() < 19) return;
    const int row = line[18] - '1';
    Numbers values{line.substr(19)};
    int number = 0;
    double v[4];
    if (row < 0 || row > 2 || !values.next(number) || !values.next(v[0]) || !values.next(v[1]) ||
        !values.next(v[2]) || !values.next(v[3])) {
        return;
    }
    if (number < 1 || number > static_cast<int>(records.smtry.size()) + 1) return;
    if (number == static_cast<int>(records.smtry.size()) + 1) {
        records.smtry.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    }
    GivenMatrix& op = records.smtry[static_cast<size_t>(number - 1)];
    for (size_t j = 0; j < 4; ++j) op[4 * static_cast<size_t>(row) + j] = v[j];
}

// "DIMERIC" 2, "24-MERIC" 24: the count that PDB files give in words.
int oligomeric_count_of(const std::string& details) {
    static const char* const kWords[] = {"MONO",  "DI",   "TRI",  "TETRA", "PENTA",  "HEXA",
                                         "HEPTA", "OCTA", "NONA", "DECA",  "UNDECA", "DODECA"};
    std::string word(trimmed(details));
    if (word.size() < 5 || word.compare(word.size() - 5, 5, "MERIC") != 0) return 0;
    word.resize(word.size() - 5);
    if (!word.empty() && word.back() == '-') word.pop_back();
    for (int k = 0; k < 12; ++k) {
        if (word == kWords[k]) return k + 1;
    }
    char* end = nullptr;
    long count = std::strtol(word.c_str(), &end, 10);
    return !word.empty() && *end == '\0' && count > 0 && count < 100000 ? static_cast<int>(count)
                                                                        : 0;
}

}  // namespace

bool is_copy_record(std::string_view line) {
    for (std::string_view name : {"MTRIX", "REMARK 290 ", "REMARK 350 "}) {
        if (line.substr(0, name.size()) == name) return true;
    }
    return false;
}

CopyRecords read_copy_records(std::string_view lines) {
    CopyRecords records;
    // One matrix in the making, whichever records fill it.
    Rows rows;
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        if (end == std::string_view::npos) end = lines.size();
        // The records are ASCII: any other byte reads as "?".
        const std::string text = ascii_only(lines.substr(at, end - at));
        const std::string_view line = text;
        at = end + 1;
        if (line.substr(0, 5) == "MTRIX") {
            // Its columns counted with the line feed, as for no other record.
            if (rows.take(line, line.size() + 1) != 3) continue;
            const std::string id(field(line, 7, 3));
            // The identity is the structure itself.
            if (!rows.identity()) {
                records.ncs.push_back({id, line.size() > 59 && line[59] == '1', rows.matrix});
                rows.reset();
            }
        } else if (line.size() > 11 && line.substr(0, 10) == "REMARK 290") {
            read_smtry(line, records);
        } else if (line.size() > 11 && line.substr(0, 10) == "REMARK 350") {
            read_remark_350(line, rows, records);
        }
    }
    for (GivenAssembly& assembly : records.assemblies) {
        assembly.oligomeric_count = oligomeric_count_of(assembly.details);
    }
    return records;
}
