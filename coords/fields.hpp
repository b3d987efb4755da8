// Fixed-column fields of coordinate files: the classic column rules, which
// differ from ordinary text-to-number routines. Blanks inside a number are
// ignored, an empty field reads as zero, a real without a point gets an
// implied one, a number too wide for its field is written as asterisks, and
// a negative value that rounds to zero keeps its minus sign.
//
// Columns are numbered from 1, as in the record layouts; a column beyond the
// end of the line reads as a blank. Only the space is a blank.
#pragma once

#include <optional>
#include <string_view>

// Copies the w bytes of columns first_col .. first_col+w-1 to `out`,
// unchanged, with a blank for every column beyond the end of the line.
void read_text_field(std::string_view line, int first_col, int w, char* out);

// A signed integer, or no value when the field is not a number.
std::optional<int> read_int_field(std::string_view line, int first_col, int w);

// A real with d implied decimals, or no value when the field is not a number.
std::optional<double> read_real_field(std::string_view line, int first_col, int w, int d);

// Exactly w characters: the value right-justified, or w asterisks.
void format_int_field(int value, int w, char* out);

// Exactly w characters: the value rounded on its exact binary value to d
// decimals and right-justified, or w asterisks when it does not fit.
void format_real_field(double value, int w, int d, char* out);

// Moves the leading blanks of text[0..length) to its end.
void left_adjust(char* text, int length);
