/*
 * Reads operators one at a time from a file or from bytes in memory. Opening takes the announced
 * count, and each next_operator call then reads three rows over the operator before, which the
 * reader keeps. That count, not the end of the source, decides when reading stops.
 */
#include "copies/operator_file.hpp"

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>

#include "base/fail.hpp"

namespace {

// "row 2 of operator 17", for the report of a failed read; built in place,
// since an expansion reads three rows for each of up to 2^31 operators.
std::string_view row_name(char (&text)[48], int row, int number) {
    // Two ints of at most 11 characters and 17 of fixed text make 39 of the 48, so to_chars has
    // room. The view returned points into the caller's buffer and lasts until that is reused.
    char* p = text;
    std::memcpy(p, "row ", 4);
    p = std::to_chars(p + 4, text + sizeof text, row).ptr;
    std::memcpy(p, " of operator ", 13);
    p = std::to_chars(p + 13, text + sizeof text, number).ptr;
    return std::string_view(text, static_cast<size_t>(p - text));
}

}  // namespace

OperatorReader open_operator_reader(std::string_view name, int kind,
                                    std::initializer_list<const OpenedFile*> open) {
    OperatorReader reader;
    reader.file = open_operator_file(name, open);
    try {
        reader.source = open_source(reader.file.fd, name);
        reader.values_per_row = kind == 2 ? 4 : 3;
        read_int(reader.source, reader.count, "the number of operators");
    } catch (...) {
        // The caller never receives this reader when the count fails to read, so its descriptor
        // must be closed here.
        close_operator_reader(reader);
        throw;
    }
    return reader;
}

OperatorReader memory_operator_reader(std::string_view bytes, std::string_view name, int kind) {
    OperatorReader reader;
    reader.source = memory_source(bytes, name);
    reader.values_per_row = kind == 2 ? 4 : 3;
    read_int(reader.source, reader.count, "the number of operators");
    return reader;
}

void require_operators(const OperatorReader& reader) {
    if (reader.count >= 1) return;
    fail_run(reader.source.name, "the number of operators is " + std::to_string(reader.count) +
                                     ": give 1 or more (one copy is written for each)");
}

void close_operator_reader(OperatorReader& reader) {
    if (reader.file.fd >= 0) ::close(reader.file.fd);
    // Makes a second call do nothing, instead of closing a number that may since belong to another
    // file.
    reader.file.fd = -1;
}

bool next_operator(OperatorReader& reader, Operator& op) {
    if (reader.number >= reader.count) return false;
    ++reader.number;
    Operator& current = reader.current;
    char what[48];
    bool longer = false;
    for (int i = 0; i < 3; ++i) {
        // Starting from the operator before is what lets unfilled values keep theirs; with three
        // values per row, the translation passes through unchanged.
        double row[4] = {current.rot[i][0], current.rot[i][1], current.rot[i][2], current.trn[i]};
        bool more = false;
        // A value that is not finite would move every atom to no place.
        read_values(reader.source, reader.values_per_row, row, row_name(what, i + 1, reader.number),
                    &more, Reals::finite);
        longer = longer || more;
        current.rot[i][0] = row[0];
        current.rot[i][1] = row[1];
        current.rot[i][2] = row[2];
        current.trn[i] = row[3];
    }
    // Counted once per operator, even when all three rows ran on.
    if (longer) ++reader.longer_rows;
    op = current;
    return true;
}
