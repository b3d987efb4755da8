// Running the built talven-cli from the end-to-end tests.
#pragma once

#include <charconv>
#include <string>

#include "tests/test_support.hpp"

// talven-cli with `arguments` (as the shell reads them) in `dir`.
inline RunResult run_cli(const std::string& dir, const std::string& arguments) {
    return run_shell(dir, "", std::string("exec '") + TALVEN_CLI_EXE + "' " + arguments);
}

// The number in the 8 columns from `column` (0-based) of a PDB line: x, y
// or z of an atom line.
inline double column_number(const std::string& line, size_t column) {
    std::string field = line.substr(column, 8);
    size_t start = field.find_first_not_of(' ');
    double value = 0;
    std::from_chars(field.data() + start, field.data() + field.size(), value);
    return value;
}
