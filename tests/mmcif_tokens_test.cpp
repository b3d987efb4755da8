// The fast reader of a loop's values, given the text in windows that end at
// line feeds, as the loader reads a file: wherever a window ends, the same
// values, lines and loop end as one window over the whole text gives.
#include "formats/mmcif_tokens.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Every value with its line, then where the loop ends (or the report), read
// in windows of `lines` lines each (0: one window), a window growing by a
// line where the reader asks for more.
std::string values_of(std::string_view text, int lines) {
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
    for (;;) {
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
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const std::string whole = values_of(text, 0);
        for (int lines : {1, 2, 3}) EXPECT_EQ(values_of(text, lines), whole) << lines;
    }
    // What the cases read as, for a few of them.
    EXPECT_EQ(values_of("ATOM 1 A\n ATOM 2 B\n", 1),
              "1:ATOM|1:1|1:A|2:ATOM|2:2|2:B|end at 19 line 3");
    EXPECT_EQ(values_of("a\n;1.0\n;\n b c\n", 1), "1:a|2:;1.0\n;|4:b|4:c|end at 14 line 5");
    EXPECT_EQ(values_of("a b\n _next.tag 1\n", 1), "1:a|1:b|end at 5 line 2");
}

}  // namespace
