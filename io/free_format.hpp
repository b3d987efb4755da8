// Free-format values: the answers typed at the terminal and the numbers of
// the operator file. Values stand in free layout, separated by blanks, tabs,
// commas or line ends; each read begins on a new line and drops the rest of
// the line where it ends. Also: null values (a comma with no value before
// it), a slash that ends a read early, repeat counts (3*0, 2*), and quoted
// texts with doubled marks.
//
// A destination that a null value or a slash leaves unfilled keeps the
// value it had. Every failure (end of the source, a value not of its
// destination's form, a repeat count of 0) ends the run with a report that
// names the source; `what` says in that report what was being read.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

// A file name as answered: 70 characters, cut or filled with blanks.
using NameField = std::array<char, 70>;

struct Source {
    int fd = -1;  // below 0: only the bytes already in the buffer
    std::string name;
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t pos = 0;
    size_t len = 0;
    bool at_eof = false;
    long long line_number = 1;  // line of the next byte
};

Source open_source(int fd, std::string_view name);
Source memory_source(std::string_view bytes, std::string_view name);

// One text value. Unlike the other reads, a slash is an ordinary character
// of an unquoted name, so that paths such as data/in.pdb can be typed.
void read_name(Source& source, NameField& field, std::string_view what);

// One signed 32-bit integer.
void read_int(Source& source, int& value, std::string_view what);

// Which reals a read takes: any, or (for values that move coordinates)
// only finite ones; an infinity, a NaN or a number beyond the largest
// double then ends the run with a report.
enum class Reals { any, finite };

// k reals into values[0..k). With `more_on_line`, tells whether the line
// went on with what looks like a further value (which is dropped).
void read_values(Source& source, int k, double* values, std::string_view what,
                 bool* more_on_line = nullptr, Reals reals = Reals::any);

// The name without its trailing blanks.
std::string name_of(const NameField& field);
