// The operator file, as the dialogue and `--ops` read it: the number of
// operators, then three rows per operator, each row on a line of its own.
#pragma once

#include <initializer_list>
#include <string_view>

#include "coords/operator.hpp"
#include "io/free_format.hpp"
#include "io/open_file.hpp"

// An operator file being read, one operator at a time.
struct OperatorReader {
    OpenedFile file;
    Source source;
    int count = 0;           // operators the file announces
    int values_per_row = 3;  // kind 1: 3 (rotations only); kind 2: 4 (with translations)
    int number = 0;          // operators read so far
    Operator current;        // what null values and slashes keep
    int longer_rows = 0;     // operators with a row that went on past its values
};

// Opens the operator file of `kind` (1 or 2), which must not be one of the
// files in `open`, and reads the number of operators.
OperatorReader open_operator_reader(std::string_view name, int kind,
                                    std::initializer_list<const OpenedFile*> open);

// The same for an operator file's bytes in memory, named `name`.
OperatorReader memory_operator_reader(std::string_view bytes, std::string_view name, int kind);

// Ends the run with a report naming the file when it announces no
// operator (a count of 0 or less), for a reader that writes a copy for
// each and would otherwise write the structure without one.
void require_operators(const OperatorReader& reader);

// The next operator, false when all are read. Elements that a null value
// or a slash leaves unfilled keep the value of the operator before; values
// that a row's line holds past the kind's are dropped and counted in
// longer_rows. A failure ends the run with a report naming the file.
bool next_operator(OperatorReader& reader, Operator& op);

// Closes the file. A failed read leaves it open for its owner to close
// (the command line goes on with the next file of a batch).
void close_operator_reader(OperatorReader& reader);
