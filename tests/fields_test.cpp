/*
 * Checks the readers and writers of fixed-width columns against tables of fields and expected
 * results. Readers take a line, a first column counted from 1 and a width; the numeric ones return
 * an empty optional for a malformed field, while columns past the end of the line count as blanks.
 * Writers fill exactly the given width and put asterisks where a number does not fit. Small
 * helpers wrap the functions that write into a caller's buffer, so that a test can compare
 * strings. A long pseudo-random run then holds the real writer to the output of snprintf.
 */
#include "columns/fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "base/text.hpp"

namespace {

// One read of a real: the field, its width w, the number d of decimals implied when no point is
// written, and the value wanted. An empty want means that the read must fail.
struct RealRead {
    const char* field;
    int w, d;
    std::optional<double> want;
};

// The buffer starts as question marks, so a column that the reader leaves unwritten shows up in
// the comparison. It must hold w bytes, since the reader is given no other bound.
std::string text_field(std::string_view line, int first, int w) {
    std::string out(static_cast<size_t>(w), '?');
    read_text_field(line, first, w, out.data());
    return out;
}

std::string int_out(int value, int w) {
    std::string out(static_cast<size_t>(w), '?');
    format_int_field(value, w, out.data());
    return out;
}

std::string real_out(double value, int w, int d) {
    std::string out(static_cast<size_t>(w), '?');
    format_real_field(value, w, d, out.data());
    return out;
}

}  // namespace

// A field's blanks go, a tab stays: it is part of the value.
TEST(trimmed_spaces, keeps_tabs) {
    // Blanks go from both ends, and a field of nothing but blanks becomes empty. In the last case
    // the inner tab stays between C and 1.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""}, {"    ", ""}, {" CA ", "CA"}, {"A", "A"}, {"\tX ", "\tX"}, {" C\t1", "C\t1"},
    };
    for (const auto& [field, want] : cases) EXPECT_EQ(trimmed_spaces(field), want) << field;
}

TEST(read_real_field, column_rules) {
    const std::optional<double> failure;
    // Without a point the last d digits are decimals: "   12345" with d = 3 is 12345 / 1000 =
    // 12.345. A written point overrides d. An exponent may follow E, D or a bare sign, so "1.5-2"
    // is 1.5 x 10^-2 = 0.015, and "15E1" is 15 / 1000 x 10 = 0.15. An all-blank field is zero, but
    // a sign, a point or an exponent without digits before it is a failure.
    const RealRead cases[] = {
        {"  12.345", 8, 3, 12.345},
        {"   12345", 8, 3, 12.345},   // implied point
        {"  12 345", 8, 3, 12.345},   // blank ignored
        {" 0.12345", 8, 3, 0.12345},  // all decimals after the point kept
        {"1.2345E1", 8, 3, 12.345},
        {"  7.5D1 ", 8, 3, 75},
        {"   1.5-2", 8, 3, 0.015},
        {"   15E1 ", 8, 3, 0.15},  // the implied point applies with an exponent too
        {"   -.5  ", 8, 3, -0.5},
        {"        ", 8, 3, 0},
        {"   12.3x", 8, 3, failure},
        {" 12.3.4 ", 8, 3, failure},
        {"  1.5E  ", 8, 3, failure},
        {"   100", 6, 2, 1.00},
        {" 1.5e+1 ", 8, 3, 15},
        {" 1.5d-1 ", 8, 3, 0.15},
        {"  1.5+2 ", 8, 3, 150},
        {" - 1 . 5", 8, 3, -1.5},
        {"  2.", 4, 3, 2},
        // Decided for this program: all of these are not numbers.
        {"   1,5  ", 8, 3, failure},
        {"  1.5Q2 ", 8, 3, failure},
        {"    -   ", 8, 3, failure},
        {"    .   ", 8, 3, failure},
        {"  +.E1  ", 8, 3, failure},
        {"   E5   ", 8, 3, failure},
        {"1.0E0001", 8, 3, 10},
        {"1.E00001", 8, 3, failure},  // five exponent digits
        {"  1E999 ", 8, 3, failure},  // beyond the largest double
        {"     inf", 8, 3, failure},
        {"     NaN", 8, 3, failure},
        {"\t12.345", 8, 3, failure},  // only the space is a blank
    };
    for (const RealRead& c : cases) {
        SCOPED_TRACE(std::string("field '") + c.field + "'");
        std::optional<double> got = read_real_field(c.field, 1, c.w, c.d);
        // An assertion, because the lines below read c.want whenever got holds a value; going on
        // after a mismatch would read an empty optional.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.want);
            // Zero and minus zero compare equal, so the sign needs a check of its own.
            EXPECT_EQ(std::signbit(*got), std::signbit(*c.want));
        }
    }
}

TEST(read_real_field, signed_zero_and_nearest_double) {
    auto minus_zero = read_real_field("  -0.000", 1, 8, 3);
    ASSERT_TRUE(minus_zero);
    EXPECT_EQ(*minus_zero, 0.0);
    EXPECT_TRUE(std::signbit(*minus_zero));
    EXPECT_FALSE(std::signbit(*read_real_field("        ", 1, 8, 3)));
    // The nearest double to the exact decimal value, not a product of roundings.
    EXPECT_EQ(*read_real_field("  -6.504", 1, 8, 3), -6.504);
    EXPECT_EQ(*read_real_field("1.2345E1", 1, 8, 3), 12.345);
    EXPECT_EQ(*read_real_field("1.E-310", 1, 7, 2), 1e-310);  // subnormal
    // No point is written, so d = 2 applies first: 1 / 100 x 10^-310 = 10^-312. The line before
    // has a point and keeps 10^-310.
    EXPECT_EQ(*read_real_field("1E-310", 1, 6, 2), 1e-312);   // implied point
    // Twenty digits are more than the 53 bits of a double can hold, so this value has to be
    // rounded to the nearest one, as the compiler does with the literal.
    EXPECT_EQ(*read_real_field("12345678901234567890", 1, 20, 0), 12345678901234567890.0);
}

TEST(read_real_field, short_lines_read_as_blanks) {
    EXPECT_EQ(*read_real_field("ATOM", 31, 8, 3), 0.0);
    // Only columns 31-36 stand on the line: "   1.5".
    EXPECT_EQ(*read_real_field(std::string(30, ' ') + "   1.5", 31, 8, 3), 1.5);
    // The two missing columns are blanks that are ignored, not zeros: 150 / 1000 = 0.15, where
    // zeros would have made it 15000 / 1000 = 15.
    EXPECT_EQ(*read_real_field(std::string(30, ' ') + "   150", 31, 8, 3), 0.15);
}

TEST(read_int_field, column_rules) {
    struct IntRead {
        const char* field;
        int w;
        std::optional<int> want;
    };
    const std::optional<int> failure;
    // Blanks are dropped wherever they stand, so "1 2 " is 12 and not 1020, and a blank field is
    // 0. A sign must come first and have digits after it. "A0000" fails here although
    // read_hybrid36_field takes it as 100000. The last two rows stand on either side of the
    // largest int.
    const IntRead cases[] = {
        {"  12", 4, 12},
        {"1 2 ", 4, 12},
        {"    ", 4, 0},
        {" -12", 4, -12},
        {"+ 12", 4, 12},
        {"12.5", 4, failure},
        {"12A ", 4, failure},
        {"A0000", 5, failure},
        {"*****", 5, failure},
        {"  - ", 4, failure},
        {" 1-2", 4, failure},
        {"--1", 3, failure},
        {"2147483647", 10, 2147483647},
        {"2147483648", 10, failure},
    };
    for (const IntRead& c : cases) {
        SCOPED_TRACE(std::string("field '") + c.field + "'");
        // Comparing the optionals themselves covers both outcomes: a failure equals an empty want,
        // and a value must match exactly.
        EXPECT_EQ(read_int_field(c.field, 1, c.w), c.want);
    }
    EXPECT_EQ(read_int_field("ATOM", 23, 4), 0);
    EXPECT_EQ(read_int_field(std::string(22, ' ') + "  -5", 23, 4), -5);
}

TEST(read_text_field, bytes_unchanged_and_blank_beyond_the_line) {
    // The line ends at column 14, so columns 13 and 14 give ZN and the other two are filled with
    // blanks.
    EXPECT_EQ(text_field("HETATM    1 ZN", 13, 4), "ZN  ");
    EXPECT_EQ(text_field("ATOM", 1, 6), "ATOM  ");
    EXPECT_EQ(text_field("ATOM", 13, 4), "    ");
    // The explicit length of 5 is needed because the text holds a zero byte, where a plain literal
    // would end.
    EXPECT_EQ(text_field(std::string("A\0\xff b", 5), 1, 5), std::string("A\0\xff b", 5));
}

TEST(format_int_field, column_rules) {
    EXPECT_EQ(int_out(100000, 5), "*****");
    EXPECT_EQ(int_out(99999, 5), "99999");
    EXPECT_EQ(int_out(-9999, 5), "-9999");
    // The sign takes one of the five columns, so -9999 is the lowest number that fits, against
    // 99999 at the other end.
    EXPECT_EQ(int_out(-10000, 5), "*****");
    EXPECT_EQ(int_out(0, 5), "    0");
    EXPECT_EQ(int_out(-7, 4), "  -7");
    EXPECT_EQ(int_out(10000, 4), "****");
    EXPECT_EQ(int_out(-1000, 4), "****");
    // The lowest int has no positive counterpart, so a writer that negated it as an int would
    // overflow. It is written as a subtraction because 2147483648 is not an int literal.
    EXPECT_EQ(int_out(-2147483647 - 1, 11), "-2147483648");
}

TEST(format_real_field, column_rules) {
    struct RealWrite {
        double value;
        int w, d;
        const char* want;
    };
    // Whether a number fits is decided after rounding: 9999.9994 becomes 9999.999 and fills eight
    // columns, while 9999.9996 becomes 10000.000 and needs nine. The zero before the point is
    // given up when space is short, so 0.5 fits four columns as .500, but -0.5 needs five. A
    // negative value that rounds to zero keeps its sign, and with d = 0 the point is still
    // written. Infinities and NaN come out as asterisks.
    const RealWrite cases[] = {
        {1234.5, 8, 3, "1234.500"},
        {-1234.5, 8, 3, "********"},
        {12.3456, 8, 3, "  12.346"},
        {0.5, 8, 3, "   0.500"},
        {-0.5, 8, 3, "  -0.500"},
        {-0.0004, 8, 3, "  -0.000"},
        {0.0004, 8, 3, "   0.000"},
        {-0.0, 8, 3, "  -0.000"},
        {9999.9994, 8, 3, "9999.999"},
        {9999.9996, 8, 3, "********"},
        {-999.9996, 8, 3, "********"},
        {0.0015, 8, 3, "   0.002"},  // binary value just above 0.0015
        {1.0005, 8, 3, "   1.000"},  // binary value just below 1.0005
        {2.675, 6, 2, "  2.67"},
        {100.0, 6, 2, "100.00"},
        {999.995, 6, 2, "******"},  // rounds to 1000.00
        {-99.99, 6, 2, "-99.99"},
        {-100.0, 6, 2, "******"},
        {-0.004, 6, 2, " -0.00"},
        {0.5, 4, 3, ".500"},
        {-0.5, 5, 3, "-.500"},
        {-0.5, 4, 3, "****"},
        // Exact ties, only possible for binary fractions, go to the even neighbour.
        {0.125, 6, 2, "  0.12"},
        {0.375, 6, 2, "  0.38"},
        {0.0625, 8, 3, "   0.062"},
        {1e300, 8, 3, "********"},
        {std::numeric_limits<double>::infinity(), 8, 3, "********"},
        {-std::numeric_limits<double>::infinity(), 6, 2, "******"},
        {std::numeric_limits<double>::quiet_NaN(), 8, 3, "********"},
        {5e-324, 8, 3, "   0.000"},
        {-9.330125, 8, 3, "  -9.330"},
        {6.16025, 8, 3, "   6.160"},
        {123456789.0, 20, 3, "       123456789.000"},
        {1.5, 3, 0, " 2."},
    };
    for (const RealWrite& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " in " << c.w << "." << c.d);
        EXPECT_EQ(real_out(c.value, c.w, c.d), c.want);
    }
}

TEST(left_adjust, moves_leading_blanks_behind) {
    // The function works in place on three bytes: leading blanks move to the end and the rest
    // keeps its order. A full field and an all-blank one stay as they are.
    for (auto [text, want] : {std::pair{"  7", "7  "},
                              {"***", "***"},
                              {"   ", "   "},
                              {" 12", "12 "},
                              {"999", "999"}}) {
        std::string s = text;
        left_adjust(s.data(), 3);
        EXPECT_EQ(s, want);
    }
}

// The fast path of the real writer against the C library, which also rounds
// the exact binary value: random coordinates, and values just beside the
// rounding boundaries where the fast path must hand over.
TEST(format_real_field, agrees_with_printf_on_random_values) {
    // The fixed start makes every run draw the same values, so a failure can be repeated. It must
    // not be zero, because shifts and exclusive-ors of zero give zero for ever.
    uint64_t state = 88172645463325252ULL;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        double value;
        switch (i % 3) {
            case 0:
                // Whole thousandths from -10000 to 9999.999, which include numbers too wide for
                // either format.
                value = static_cast<double>(next() % 20000000) / 1000.0 - 10000.0;
                break;
            case 1:
                // Values halfway between two thousandths, as near as a double comes to them, from
                // -999.9995 to 999.9995: the rounding boundaries for d = 3.
                value = (static_cast<double>(next() % 2000000) + 0.5) / 1000.0 - 1000.0;
                break;
            default:
                // The double next to a half hundredth, one step up or down by a random bit: the
                // boundaries for d = 2, missed by the least possible amount.
                value = std::nextafter((static_cast<double>(next() % 200000) + 0.5) / 100.0,
                                       (next() & 1) ? 1e9 : -1e9);
        }
        for (auto [w, d] : {std::pair{8, 3}, {6, 2}}) {
            char want[64];
            int length = std::snprintf(want, sizeof want, "%*.*f", w, d, value);
            // The C library widens a field that is too narrow and returns the length it needed, so
            // a length above w marks the numbers for which the column writer must give asterisks.
            std::string expected = length > w ? std::string(static_cast<size_t>(w), '*') : want;
            // An assertion, so that a broken writer stops at its first wrong value instead of
            // reporting up to 400,000 of them.
            ASSERT_EQ(real_out(value, w, d), expected) << "value " << value;
        }
    }
}

// The decimals a number's text gives past the least the mmCIF output
// writes: 7 for more than 6 past it, and for an exponent.
TEST(decimals_past, the_decimals_given) {
    // "1.23456" has five decimals, two past a least of 3, and fewer than the least gives 0, not a
    // negative number. Trailing zeros count, so "1.234567890" has nine decimals and gives 6. The
    // digits in brackets in "1.23456(7)" and the blanks around a number do not count.
    const struct {
        const char* text;
        int least;
        int past;
    } cases[] = {
        {"1.23456", 3, 2},     {"1.234", 3, 0},      {"1.5", 3, 0},        {"12", 3, 0},
        {"0.333", 2, 1},       {"12.345", 2, 1},     {"-0.0001234", 3, 4}, {"1.2345678901", 3, 7},
        {"1.5e1", 3, 7},       {"1.23456(7)", 3, 2}, {"   1.23456", 3, 2}, {" 1.23 ", 3, 0},
        {"1.234567890", 3, 6}, {".5", 2, 0},         {"-.12345", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decimals_past(c.text, c.least), c.past);
    }
}
