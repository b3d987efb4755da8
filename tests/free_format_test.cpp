/*
 * Checks the free-format reads of numbers and names, in which items are separated by blanks,
 * commas or line ends. Texts are wrapped as in-memory sources and given to read_values, read_int
 * or read_name, which change the caller's variables in place. Null items leave those variables as
 * they were, so the tests fill them with known values first. A read takes as many lines as it
 * needs and drops the rest of the last one, so successive reads on one source depend on their
 * order. Bad input is expected to throw a RunFailure with the source's name and a cause, with the
 * line where there is one.
 */
#include "io/free_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/test_support.hpp"

namespace {

class FreeFormat : public testing::Test {
  protected:
};

// The field is filled with blanks before a read because a null item does not touch it: whatever
// stood there would come back as the name.
NameField blank_name() {
    NameField field;
    field.fill(' ');
    return field;
}

std::string name_read(std::string_view text) {
    Source source = memory_source(text, "names");
    NameField field = blank_name();
    read_name(source, field, "a name");
    return name_of(field);
}

// One read of k values into an array of four. The wanted list covers all four, so it also shows
// what the read must leave alone.
struct RowCase {
    const char* text;
    int k;
    std::vector<double> want;  // starting from 7, 8, 9, 10
};

}  // namespace

TEST_F(FreeFormat, rows_of_reals) {
    // A count before * repeats an item, or makes that many nulls if nothing follows it: "2*,5"
    // skips two values, keeping 7 and 8, and stores 5 in the third. A slash ends the read and
    // leaves the values not yet reached, so "1 /2 3" changes the first alone. Two commas in a row
    // enclose a null, but a comma at the end of a line does not add one. An exclamation mark may
    // follow the values as a remark.
    const RowCase cases[] = {
        {"1 2 3\n", 3, {1, 2, 3, 10}},
        {"1,2,3\n", 3, {1, 2, 3, 10}},
        {"1 , 2 ,3\n", 3, {1, 2, 3, 10}},
        {"\n   \n1 2 3", 3, {1, 2, 3, 10}},  // empty lines are passed over
        {"1 2\n3\n", 3, {1, 2, 3, 10}},      // a row over two lines
        {"1 2 3 4 5\n", 3, {1, 2, 3, 10}},   // extra values dropped
        {"1,,3\n", 3, {1, 8, 3, 10}},        // null value keeps the old value
        {",2 3\n", 3, {7, 2, 3, 10}},        // comma first on the line: null
        {"/\n", 3, {7, 8, 9, 10}},           // slash ends the read at once
        {"1 /2 3\n", 3, {1, 8, 9, 10}},
        {"1,/\n", 3, {1, 8, 9, 10}},
        {"3*0\n", 3, {0, 0, 0, 10}},
        {"9*0\n", 3, {0, 0, 0, 10}},
        {"2*,5\n", 3, {7, 8, 5, 10}},  // r* alone: r null values
        {"2* 5\n", 3, {7, 8, 5, 10}},
        {"1,\n2 3\n", 3, {1, 2, 3, 10}},  // a comma ending a line is only a separator
        {"2 2. .5\n", 3, {2, 2, 0.5, 10}},
        {"1E2 1d2 1.0-2\n", 3, {100, 100, 0.01, 10}},
        {"1.5-3 +4 -0.25D+1\n", 3, {0.0015, 4, -2.5, 10}},
        {"1\t2\r\n3 4\r\n", 4, {1, 2, 3, 4}},  // tabs and carriage returns are blanks
        {"1 2 3 ! a remark\n", 3, {1, 2, 3, 10}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(std::string("row '") + c.text + "'");
        Source source = memory_source(c.text, "ops");
        // Set anew for every case, since nulls and slashes let the old values show through.
        double values[4] = {7, 8, 9, 10};
        read_values(source, c.k, values, "a row");
        // The loop runs to 4 even when k is 3, so a read that stores one value too many is caught.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], c.want[static_cast<size_t>(i)]) << i;
    }
}

TEST_F(FreeFormat, words_for_infinity_and_nan) {
    Source source = memory_source("Inf -INFINITY nAn\n", "ops");
    double values[3] = {};
    read_values(source, 3, values, "a row");
    EXPECT_EQ(values[0], HUGE_VAL);
    EXPECT_EQ(values[1], -HUGE_VAL);
    // A NaN is not equal even to itself, so it cannot be checked by comparison.
    EXPECT_TRUE(std::isnan(values[2]));
}

// The reads that move coordinates refuse what is not a finite number,
// written as a word or too large for a double, and take every finite one.
TEST_F(FreeFormat, finite_reals_only_where_asked) {
    // The cause quotes the item as written, without its repeat count, and tells two faults apart:
    // a well-formed number beyond the range of a double is not finite, while "1e3x" is not a
    // number at all. The exponent of twelve digits must be judged too large like the others,
    // although it would overflow an int.
    const std::pair<const char*, const char*> refused[] = {
        {"1 2 inf\n", "line 1: 'inf' is not a finite number (a row)"},
        {"-INFINITY\n", "line 1: '-INFINITY' is not a finite number (a row)"},
        {"\n+nan 1 2\n", "line 2: '+nan' is not a finite number (a row)"},
        {"3*NaN\n", "line 1: 'NaN' is not a finite number (a row)"},
        {"1e309 0 0\n", "line 1: '1e309' is not a finite number (a row)"},
        {"0 -1.8D308 0\n", "line 1: '-1.8D308' is not a finite number (a row)"},
        {"0 0 1+400\n", "line 1: '1+400' is not a finite number (a row)"},
        {"0 0 1e999999999999\n", "line 1: '1e999999999999' is not a finite number (a row)"},
        {"0 0 1e3x\n", "line 1: '1e3x' is not a number (a row)"},
    };
    for (const auto& [text, cause] : refused) {
        SCOPED_TRACE(text);
        Source source = memory_source(text, "ops.txt");
        double values[3] = {7, 8, 9};
        EXPECT_EQ(
            failure_cause([&] { read_values(source, 3, values, "a row", nullptr, Reals::finite); },
                          "ops.txt"),
            cause);
    }
    // The limits of what is accepted: the largest double, the negative number nearest to zero, and
    // a value too small for a double, which becomes zero instead of failing.
    Source source = memory_source("1.7976931348623157e308 -4.9e-324 1e-400\n", "ops.txt");
    double values[3] = {7, 8, 9};
    read_values(source, 3, values, "a row", nullptr, Reals::finite);
    EXPECT_EQ(values[0], 1.7976931348623157e308);
    EXPECT_EQ(values[1], -4.9e-324);
    EXPECT_EQ(values[2], 0.0);
    // Without asking, the words read as the values they name.
    Source words = memory_source("inf 1e309\n", "ops.txt");
    // Without Reals::finite the word inf is taken, but digits beyond the range are still refused,
    // with the other wording.
    EXPECT_EQ(failure_cause([&] { read_values(words, 2, values, "a row"); }, "ops.txt"),
              "line 1: '1e309' is not a number (a row)");
    // The failure came at the second item. The first had already been stored, so a caller must
    // expect a partly changed array after a failed read.
    EXPECT_EQ(values[0], HUGE_VAL);
}

TEST_F(FreeFormat, every_read_starts_on_a_new_line) {
    // The first read takes 5 and drops 6 with its line, the second takes 7, and the third passes
    // over the empty line. The last stops after three values, so the x is not looked at and causes
    // no failure.
    Source source = memory_source("5 6\n7\n\n  1 2 3\n4,5,6 x\n", "ops");
    int count = 0;
    read_int(source, count, "count");
    EXPECT_EQ(count, 5);  // 6 is dropped with the rest of its line
    read_int(source, count, "count");
    EXPECT_EQ(count, 7);
    double row[3];
    read_values(source, 3, row, "row");
    EXPECT_EQ(row[2], 3);
    read_values(source, 3, row, "row");
    EXPECT_EQ(row[0], 4);
    EXPECT_EQ(row[2], 6);
}

TEST_F(FreeFormat, integers) {
    // The starting value of 42 survives a null item and a slash. "3*4" offers three values, of
    // which a single read takes one. The two long numbers are the ends of the int range.
    const std::pair<const char*, int> cases[] = {
        {"2\n", 2},
        {"+7\n", 7},
        {"007\n", 7},
        {"-5 9\n", -5},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {",\n", 42},
        {"/\n", 42},
        {"3*4\n", 4},
    };
    for (auto [text, want] : cases) {
        SCOPED_TRACE(text);
        Source source = memory_source(text, "answers");
        int value = 42;
        read_int(source, value, "an answer");
        EXPECT_EQ(value, want);
    }
}

TEST_F(FreeFormat, failures_name_the_source_and_cause) {
    struct FailCase {
        const char* text;
        bool integer;
        const char* cause;
    };
    // The line in a cause is that of the faulty item, with empty lines counted, so a number on the
    // second line is reported there. Running out of text names no line. "1 2" fails in this way
    // because three reals are asked for. A control byte is shown as an escape.
    const FailCase cases[] = {
        {"", true, "end of file while reading the thing"},
        {"\n  \n", true, "end of file while reading the thing"},
        {"yes\n", true, "line 1: 'yes' is not an integer (the thing)"},
        {"1.0\n", true, "line 1: '1.0' is not an integer (the thing)"},
        {"1e2\n", true, "line 1: '1e2' is not an integer (the thing)"},
        {"\n2147483648\n", true, "line 2: '2147483648' is outside the integer range (the thing)"},
        {"-2147483649\n", true, "line 1: '-2147483649' is outside the integer range (the thing)"},
        {"0*5\n", true, "line 1: a repeat count of 0 (the thing)"},
        {"1 2\n", false, "end of file while reading the thing"},
        {"1 x 3\n", false, "line 1: 'x' is not a number (the thing)"},
        {"1 2 1..2\n", false, "line 1: '1..2' is not a number (the thing)"},
        {"1 2 1E\n", false, "line 1: '1E' is not a number (the thing)"},
        {"1 2 .\n", false, "line 1: '.' is not a number (the thing)"},
        {"1 2 '3'\n", false, "line 1: ''3'' is not a number (the thing)"},
        {"1 2 1;\n", false, "line 1: '1;' is not a number (the thing)"},  // ';' separates nothing
        {"1 2 \x01\n", false, "line 1: '\\x01' is not a number (the thing)"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.text);
        Source source = memory_source(c.text, "ops.txt");
        // Caught by hand because the exit status and the file name are checked here as well as the
        // cause.
        try {
            if (c.integer) {
                int value = 0;
                read_int(source, value, "the thing");
            } else {
                double values[3];
                read_values(source, 3, values, "the thing");
            }
            ADD_FAILURE() << "no failure";
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.status, 2);
            EXPECT_EQ(failure.file, "ops.txt");
            EXPECT_EQ(cause_at_line(failure), c.cause);
        }
    }
}

TEST_F(FreeFormat, names) {
    // Unlike in a row of numbers, a slash is part of a name, even in first place, while a comma or
    // a blank still ends it. Quotes of either kind keep separators, and the other kind of quote
    // inside them is plain text. What follows the closing quote is dropped.
    const std::pair<const char*, std::string> cases[] = {
        {"in.pdb\n", "in.pdb"},
        {"   in.pdb   out.pdb\n", "in.pdb"},  // the first of two names
        {"\n\nin.pdb\n", "in.pdb"},
        {"in.pdb,out.pdb\n", "in.pdb"},
        {"'my file.pdb'\n", "my file.pdb"},  // quotes keep blanks
        {"\"a,b/c'd\"\n", "a,b/c'd"},
        {"'it''s.pdb'\n", "it's.pdb"},   // a doubled mark is one mark
        {"'two\nlines'\n", "twolines"},  // a line end in quotes adds nothing
        {"'two\r\nlines'\n", "twolines"},
        {"'  lead'\n", "  lead"},
        {"data/in.pdb\n", "data/in.pdb"},  // slashes belong to a typed path
        {"/data/in.pdb\n", "/data/in.pdb"},
        {"'/abs/in.pdb'\n", "/abs/in.pdb"},
        {"2*x.pdb\n", "x.pdb"},  // repeat count
        {"in.pdb\r\n", "in.pdb"},
        {"a;b.pdb\n", "a;b.pdb"},
        {"'closed'tail next\n", "closed"},
        {",\n", ""},  // null: the field keeps its blanks
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(name_read(text), want);
    }
    EXPECT_EQ(name_read(std::string(75, 'x')), std::string(70, 'x'));  // cut to 70
    // A quoted name may run over line ends, so a missing closing quote uses up the rest of the
    // source and the read fails.
    EXPECT_THROW(name_read("'never closed\n"), RunFailure);
    EXPECT_THROW(name_read("0*x\n"), RunFailure);
}

TEST_F(FreeFormat, long_lines_and_binary_bytes) {
    std::string huge(1 << 20, 'q');
    EXPECT_EQ(name_read(huge + "\n"), std::string(70, 'q'));
    // The item is over a MiB long and starts with a letter. It must end in the usual failure,
    // however long it is.
    Source source = memory_source("x" + huge + "\n7\n", "answers");
    int value = 0;
    EXPECT_THROW(read_int(source, value, "n"), RunFailure);  // too long to be a number
    // The length is given because the first byte is zero, which would otherwise end the text at
    // once. Of the eight bytes the line end is dropped, leaving the seven compared below.
    std::string binary("\x00\xff\x80name\n", 8);
    EXPECT_EQ(name_read(binary), std::string("\x00\xff\x80name", 7));
}
