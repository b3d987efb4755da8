/*
 * Builds each line whole in memory, then hands it to descriptor 1 in one write_all call, whose
 * nonzero result goes to fail_write.
 */
#include "dialogue/terminal.hpp"

#include <charconv>
#include <string>

#include "base/fail.hpp"
#include "base/write_all.hpp"

namespace {

void write_line(const std::string& line) {
    int refused = write_all(1, line.data(), line.size());
    if (refused != 0) fail_write("standard output", refused);
}

}  // namespace

void put_line(std::string_view text) {
    std::string line = " ";
    line += text;
    line += '\n';
    write_line(line);
}

void put_line(std::string_view text, int value) {
    char digits[12];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    std::string line = " ";
    line += text;
    line += ' ';
    // The longest int, -2147483648, fills all 11 columns, so this count never drops below 0; 7
    // gets 10 blanks.
    line.append(static_cast<size_t>(11 - (end - digits)), ' ');
    line.append(digits, end);
    line += '\n';
    write_line(line);
}
