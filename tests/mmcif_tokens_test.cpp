// The fast reader of a loop's values, given the text in windows that end at
// line feeds, as the loader reads a file: wherever a window ends, the same
// values, lines and loop end as one window over the whole text gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "cif/tokens.hpp"

namespace {

// Every value with its line, then where the loop ends (or the report), read
// in windows of `lines` lines each (0: one window), a window growing by a
// line where the reader asks for more; with `row`, a line of that many plain
// values taken at once where one starts.
std::string values_of(std::string_view text, int lines, size_t row = 0) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    auto window_end = [&](const char* from) {
        if (lines == 0) return end;
        for (int n = 0; n < lines && from < end; ++n) {
            const void* feed = std::memchr(from, '\n', static_cast<size_t>(end - from));
            from = feed ? static_cast<const char*>(feed) + 1 : end;
        }
        return from;
    };
    LoopScan scan;
    scan.p = begin;
    scan.end = window_end(begin);
    scan.at_end = scan.end == end;
    std::string out;
    std::string_view row_values[4];
    for (;;) {
        const long long line = scan.line;
        // Passed over without its values, the row ends where it does with them.
        LoopScan counted = scan;
        const bool passed = row > 0 && scan.line_start && scan.p != scan.end &&
                            take_plain_row(counted, nullptr, row);
        if (row > 0 && scan.line_start && scan.p != scan.end &&
            take_plain_row(scan, row_values, row) != passed) {
            return out + "passed over otherwise";
        }
        if (passed) {
            if (counted.p != scan.p || counted.line != scan.line)
                return out + "passed to elsewhere";
            for (size_t k = 0; k < row; ++k) {
                out += std::to_string(line) + ":" + std::string(row_values[k]) + "|";
            }
            continue;
        }
        LoopToken token;
        LoopStep step = next_loop_value(scan, token);
        if (step == LoopStep::value) {
            out += std::to_string(token.line) + ":" + std::string(token.begin, token.size) + "|";
            continue;
        }
        if (step == LoopStep::more) {
            if (scan.at_end) return out + "more at the end";
            scan.end = window_end(scan.end);
            scan.at_end = scan.end == end;
            continue;
        }
        if (step != LoopStep::loop_end)
            return out + "unterminated on line " + std::to_string(token.line);
        return out + "end at " + std::to_string(scan.p - begin) + " line " +
               std::to_string(scan.line);
    }
}

TEST(LoopValues, any_window_edge_reads_as_one_window) {
    const char* const cases[] = {
        "ATOM 1 A\n ATOM 2 B\n",
        "\tATOM 1\n  x y\n\t \n z\n",
        "a\n;1.0\n;\n b c\n",
        "a\n;1.0\n; b\nc\n",
        "a\n;\ntwo\nlines\n;\n\n  d\n",
        "a\n# note\n b\n#\n# more\n\tc # after\nd\n",
        "'q' \n \"d\" e\n ;not-a-field\n",
        "a b\n _next.tag 1\n",
        "a b\n  loop_\n",
        "a\n \n\n b\n;x\n;",
        "a\n 'open\n",
        "a\n ;\n",
        "a\n;open\n b\n",
        // Rows a line, aligned or not, and lines that only look like them.
        "ATOM   1  N  \nATOM 2 \tN\r\nx  y  \n1 2 3\n",
        "a#b c d\ne f #g\nh 'i' j\nk l m",
        "1 2 3\nd data_ x\nloop_ y z\n",
        "x y\n_next.tag\n",
        "a\tb\nc d\r\ne f \n",
        // Lines longer than the 16 bytes taken at once, values across them,
        // each case's last line one that ends the loop or goes value by value.
        "HETATM 123456789 CA_long 0.125\nATOM       12 N          -7.000\nATOM 3 CB 1.5\tx\n",
        "ATOM 4 CG 2.50000000\nATOM 4 2.5\x7f x\nATOM 4 CG 2.500000000000\n",
        "ATOM 4 CG 2.50000000\nATOM 4 CG 2.5 \x7f\nATOM 4 CG 2.500000000000\n",
        "ATOM 4 CG 2.50000000\nATOM 5 data_ 3\nATOM 4 CG 2.500000000000\n",
        "ATOM 4 CG 2.50000000\nATOM 6 \xc3\xa9 7.5\nATOM 4 CG 2.500000000000\n",
        "a_very_long_value_of_forty_bytes_or_more b c d\nATOM 7 'q' 1\nATOM 8 #c 1\n",
        "ATOM 4 CG 2.50000000\nATOM 8 #c 1 2\nATOM 4 CG 2.500000000000\n",
        "ATOM 4 CG 2.50000000\nATOM 8 CA 1 2\nATOM 4 CG 2.500000000000\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::string whole = values_of(text, 0);
        for (int lines : {1, 2, 3}) EXPECT_EQ(values_of(text, lines), whole) << lines;
        for (size_t row : {1, 2, 3, 4}) {
            EXPECT_EQ(values_of(text, 0, row), whole) << row;
            EXPECT_EQ(values_of(text, 1, row), whole) << row;
        }
    }
    // What the cases read as, for a few of them.
    EXPECT_EQ(values_of("ATOM 1 A\n ATOM 2 B\n", 1),
              "1:ATOM|1:1|1:A|2:ATOM|2:2|2:B|end at 19 line 3");
    EXPECT_EQ(values_of("a\n;1.0\n;\n b c\n", 1), "1:a|2:;1.0\n;|4:b|4:c|end at 14 line 5");
    EXPECT_EQ(values_of("a b\n _next.tag 1\n", 1), "1:a|1:b|end at 5 line 2");
}

}  // namespace

// Each value as written (quotes and text-field marks kept) with its line,
// then where the loop ends or the line an unterminated value is reported
// on; the same whatever the windows.
TEST(LoopValues, cases_read_to_the_exact_token_and_line) {
    struct Case {
        const char* text;
        const char* read;
    };
    const Case cases[] = {
        // Quotes: closed by the same quote before a blank, '#' or the end.
        {"'a b' \"c d\"\n", "1:'a b'|1:\"c d\"|end at 12 line 2"},
        {"'it's' x\n", "1:'it's'|1:x|end at 9 line 2"},
        {"'a'b' c\n", "1:'a'b'|1:c|end at 8 line 2"},
        {"\"say \"hi\"\" x\n", "1:\"say \"hi\"\"|1:x|end at 13 line 2"},
        {"'' \"\"\n", "1:''|1:\"\"|end at 6 line 2"},
        {"'a'#c\nb\n", "1:'a'|2:b|end at 8 line 3"},
        // Text fields: from a ';' that starts a line to the next such ';'.
        {"a\n;x\ny\n;\nb\n", "1:a|2:;x\ny\n;|5:b|end at 11 line 6"},
        {"a\n;\n;\n", "1:a|2:;\n;|end at 6 line 4"},
        {"a ;b\n", "1:a|1:;b|end at 5 line 2"},
        {"a\n;x\n;c\n", "1:a|end at 2 line 2"},
        // Reserved words, in any case, and tags end the loop; words that
        // only begin like them do not.
        {"a data_x\n", "1:a|end at 2 line 1"},
        {"a LOOP_\n", "1:a|end at 2 line 1"},
        {"a stop_\n", "1:a|end at 2 line 1"},
        {"a Global_\n", "1:a|end at 2 line 1"},
        {"a save_f\n", "1:a|end at 2 line 1"},
        {"a datax loopy\n", "1:a|1:datax|1:loopy|end at 14 line 2"},
        {"a _tag 1\n", "1:a|end at 2 line 1"},
        {"a $ref\n", "1:a|end at 2 line 1"},
        {"a #c\n b\n", "1:a|2:b|end at 8 line 3"},
        // Unterminated values: a quote's line; a text field where the text ends.
        {"a 'open\n", "1:a|unterminated on line 1"},
        {"a\n\"open\n", "1:a|unterminated on line 2"},
        {"a 'x'y\n", "1:a|unterminated on line 1"},
        {"a\n;open\nb\n", "1:a|unterminated on line 4"},
        {"a\n;open", "1:a|unterminated on line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(values_of(c.text, 0), c.read);
        for (int lines : {1, 2}) EXPECT_EQ(values_of(c.text, lines), c.read) << lines;
        for (size_t row : {1, 2, 3, 4}) EXPECT_EQ(values_of(c.text, 0, row), c.read) << row;
    }
}

// What the writer may write unquoted: what every reader takes as it stands.
TEST(PlainValues, only_what_reads_back_as_it_stands) {
    for (const char* plain : {"A", "CA", "a;", "a'b", "datax", "1.5", "-0.000"}) {
        EXPECT_TRUE(reads_as_plain_value(plain)) << plain;
    }
    for (const char* quoted : {"", ".", "?", "_x", "#", "$a", "'a", "\"a", ";a", "[a", "]a",
                               "data_", "DATA_x", "loop_", "Save_", "a b", "a\tb", "\xc3\xa9"}) {
        EXPECT_FALSE(reads_as_plain_value(quoted)) << quoted;
    }
}
