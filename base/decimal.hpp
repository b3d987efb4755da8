// Decimal text to the nearest double, shared by the column fields of
// coordinate files and the free-format values of answers and operator files.
//
// Unlike strtod this is locale-independent, takes the Fortran exponent
// forms (1.5D2, and 1.5-2 with the letter left out), and can give a number
// without a decimal point an implied one (12345 with 3 decimals is 12.345).
#pragma once

#include <optional>
#include <string_view>

// The powers of ten that are exact doubles.
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads the whole of `text`, which holds no blanks: an optional sign, a
// mantissa of digits with at most one point, an optional exponent (E, e, D
// or d with an optional sign, or a sign alone, then digits). Without a point
// the last `implied_decimals` digits are the fraction. An exponent of more
// than `max_exponent_digits` digits (0: no limit), anything else in the
// text, or a value beyond the largest double gives no value. A value below
// the smallest double rounds to the nearest one, zero included; a minus
// sign gives a negative zero. `beyond`, where given, is set when the text
// is a number but one beyond the largest double.
std::optional<double> parse_decimal_real(std::string_view text, int implied_decimals,
                                         int max_exponent_digits, bool* beyond = nullptr);
