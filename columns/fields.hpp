// Fixed-column fields of coordinate files: the classic column rules, which
// differ from ordinary text-to-number routines. Blanks inside a number are
// ignored, an empty field reads as zero, a real without a point gets an
// implied one, a number too wide for its field is written as asterisks, and
// a negative value that rounds to zero keeps its minus sign.
//
// Columns are numbered from 1, as in the record layouts; a column beyond the
// end of the line reads as a blank. Only the space is a blank.
//
// Every read and write has an inline fast path for the shape that nearly
// every coordinate file uses ("  12.345", "  -7"), which gives the same
// result as the general code it falls back to for everything else.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/decimal.hpp"

void read_text_field_padded(std::string_view line, int first_col, int w, char* out);
std::optional<int> read_int_field_general(std::string_view line, int first_col, int w);
std::optional<double> read_real_field_general(std::string_view line, int first_col, int w, int d);
void format_real_field_general(double value, int w, int d, char* out);

// Copies the w bytes of columns first_col .. first_col+w-1 to `out`,
// unchanged, with a blank for every column beyond the end of the line.
inline void read_text_field(std::string_view line, int first_col, int w, char* out) {
    size_t begin = static_cast<size_t>(first_col - 1);
    if (begin + static_cast<size_t>(w) <= line.size()) {
        std::memcpy(out, line.data() + begin, static_cast<size_t>(w));
    } else {
        read_text_field_padded(line, first_col, w, out);
    }
}

// A signed integer, or no value when the field is not a number.
inline std::optional<int> read_int_field(std::string_view line, int first_col, int w) {
    size_t begin = static_cast<size_t>(first_col - 1);
    if (w <= 9 && begin + static_cast<size_t>(w) <= line.size()) {
        // Leading blanks, an optional minus, digits to the end of the field.
        const char* p = line.data() + begin;
        int i = 0;
        while (i < w && p[i] == ' ') ++i;
        bool negative = i < w && p[i] == '-';
        i += negative;
        int value = 0;
        int digits = 0;
        for (; i < w; ++i, ++digits) {
            unsigned c = static_cast<unsigned char>(p[i]) - unsigned{'0'};
            if (c > 9) break;
            value = value * 10 + static_cast<int>(c);
        }
        if (i == w && (digits > 0 || !negative)) return negative ? -value : value;
    }
    return read_int_field_general(line, first_col, w);
}

// A real with d implied decimals, or no value when the field is not a number.
inline std::optional<double> read_real_field(std::string_view line, int first_col, int w, int d) {
    size_t begin = static_cast<size_t>(first_col - 1);
    if (w <= 15 && begin + static_cast<size_t>(w) <= line.size()) {
        // Leading blanks, an optional minus, digits with one point to the end
        // of the field. At most 15 digits fit a double exactly, so a single
        // division gives the double nearest to the decimal value.
        const char* p = line.data() + begin;
        int i = 0;
        while (i < w && p[i] == ' ') ++i;
        bool negative = i < w && p[i] == '-';
        i += negative;
        uint64_t digits = 0;
        int count = 0;
        int point_at = -1;
        for (; i < w; ++i) {
            unsigned c = static_cast<unsigned char>(p[i]) - unsigned{'0'};
            if (c <= 9) {
                digits = digits * 10 + c;
                ++count;
            } else if (p[i] == '.' && point_at < 0) {
                point_at = count;
            } else {
                break;
            }
        }
        if (i == w && point_at >= 0 && count > 0) {
            double magnitude = static_cast<double>(digits) / kPow10[count - point_at];
            return negative ? -magnitude : magnitude;
        }
    }
    return read_real_field_general(line, first_col, w, d);
}

// A number too wide for its field.
inline void fill_asterisks(char* out, int w) {
    std::memset(out, '*', static_cast<size_t>(w));
}

// Exactly w characters: the value right-justified, or w asterisks.
inline void format_int_field(int value, int w, char* out) {
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Blanks first, then the digits over them from the right: with a
    // constant width the blanking is a single store.
    std::memset(out, ' ', static_cast<size_t>(w));
    char* p = out + w;
    do {
        if (p == out) return fill_asterisks(out, w);
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        if (p == out) return fill_asterisks(out, w);
        *--p = '-';
    }
}

// Texts of the parts of a real field, looked up rather than divided out
// digit by digit: the integer part right-justified in four columns
// ("   0" .. "9999", and "  -0" .. "-999" with a minus before it), and the
// point with three decimals (".000" .. ".999"; d < 3 uses its first d + 1).
struct RealFieldTexts {
    char whole[10000][4];
    char negative_whole[1000][4];
    char fraction[1000][4];
};

constexpr RealFieldTexts make_real_field_texts() {
    RealFieldTexts texts{};
    for (int value = 0; value < 10000; ++value) {
        const int digits = value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4;
        int rest = value;
        for (int column = 3; column >= 0; --column) {
            bool digit = column >= 4 - digits;
            texts.whole[value][column] = digit ? static_cast<char>('0' + rest % 10) : ' ';
            rest /= 10;
        }
        if (value < 1000) {
            for (int column = 0; column < 4; ++column) {
                texts.negative_whole[value][column] = texts.whole[value][column];
            }
            texts.negative_whole[value][3 - digits] = '-';
            char* fraction = texts.fraction[value];
            fraction[0] = '.';
            fraction[1] = static_cast<char>('0' + value / 100);
            fraction[2] = static_cast<char>('0' + value / 10 % 10);
            fraction[3] = static_cast<char>('0' + value % 10);
        }
    }
    return texts;
}

inline constexpr RealFieldTexts kRealFieldTexts = make_real_field_texts();

inline constexpr uint32_t kPow10Int[] = {1, 10, 100, 1000, 10000};

// Exactly w characters: the value rounded on its exact binary value to d
// decimals and right-justified, or w asterisks when it does not fit.
inline void format_real_field(double value, int w, int d, char* out) {
    // The shapes of the tables: 1-3 decimals, 2-4 integer columns (two at
    // least, so that a "0" before the point always has room after a minus).
    const int integer_columns = w - d - 1;
    if (d >= 1 && d <= 3 && integer_columns >= 2 && integer_columns <= 4) {
        double scaled = std::fabs(value) * kPow10[d];
        // Below 2^30 the product lies within 2^-23 of its exact value, so
        // unless it is within 1e-6 of a half its rounding is the exact one.
        // Infinities and NaN fail the first test.
        if (scaled < 1073741824.0) {
            uint32_t whole = static_cast<uint32_t>(scaled);
            double fraction = scaled - static_cast<double>(whole);
            if (!(fraction > 0.5 - 1e-6 && fraction < 0.5 + 1e-6)) {
                uint32_t rounded = whole + (fraction > 0.5 ? 1 : 0);
                uint32_t integer = rounded / kPow10Int[d];
                uint32_t decimals = rounded - integer * kPow10Int[d];
                const char* integer_text;
                if (std::signbit(value)) {
                    if (integer >= kPow10Int[integer_columns - 1]) return fill_asterisks(out, w);
                    integer_text = kRealFieldTexts.negative_whole[integer];
                } else {
                    if (integer >= kPow10Int[integer_columns]) return fill_asterisks(out, w);
                    integer_text = kRealFieldTexts.whole[integer];
                }
                std::memcpy(out, integer_text + 4 - integer_columns,
                            static_cast<size_t>(integer_columns));
                std::memcpy(out + integer_columns,
                            kRealFieldTexts.fraction[decimals * kPow10Int[3 - d]],
                            static_cast<size_t>(d + 1));
                return;
            }
        }
    }
    format_real_field_general(value, w, d, out);
}

// Hybrid-36, the form that tools use for numbers too wide for their
// columns: up to 10^w - 1 in decimal, then base 36 with an upper-case first
// letter ("A0000" is 100000 in five columns, "A000" 10000 in four), then
// with a lower-case one. A field in decimal reads as read_int_field reads it.
std::optional<int> read_hybrid36_field(std::string_view line, int first_col, int w);

// A serial number of columns first_col to first_col + 4: decimal, else
// hybrid-36.
inline std::optional<int> read_serial_field(std::string_view line, int first_col) {
    std::optional<int> serial = read_int_field(line, first_col, 5);
    return serial ? serial : read_hybrid36_field(line, first_col, 5);
}

// Exactly w characters: decimal where the value fits, else hybrid-36, else
// w asterisks (past the lower-case range, or below what w decimal columns
// hold).
void format_hybrid36_field(int value, int w, char* out);

// How many decimals past `least` a number's text gives ("1.23456" past 3:
// 2), for the mmCIF output, which writes the decimals given: 0 to 6, and 7
// for more or for a number with an exponent (written then in the shortest
// form that reads back). A blank or '(' (a standard uncertainty) ends the
// decimals.
int decimals_past_general(std::string_view text, int least);
inline int decimals_past(std::string_view text, int least) {
    // Most numbers: the point, then exactly `least` digits.
    const size_t n = text.size();
    const size_t decimals = static_cast<size_t>(least);
    if (n > decimals && text[n - 1 - decimals] == '.') {
        bool digits = true;
        for (size_t k = n - decimals; k < n; ++k) {
            digits = digits && static_cast<unsigned>(text[k] - '0') <= 9;
        }
        if (digits) return 0;
    }
    return decimals_past_general(text, least);
}

// Moves the leading blanks of text[0..length) to its end.
void left_adjust(char* text, int length);
