// The engine that reads a text in stretches on several threads: cuts in
// order, and of the stretches' failures the first in file order, reported
// at the file's line, whichever thread met its failure first.
#include "io/stretches.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/fail.hpp"
#include "tests/test_support.hpp"

namespace {

TEST(Stretches, cuts_cover_the_text_in_order_where_the_cut_rule_says) {
    Stretches stretches;
    // Shares of 30 bytes from 10; each cut moved on by one byte.
    cut_stretches(stretches, 10, 100, 3, [](long long from) { return from + 1; });
    ASSERT_EQ(stretches.parts.size(), 3u);
    EXPECT_EQ(stretches.parts[0].begin, 10);
    EXPECT_EQ(stretches.parts[0].end, 41);
    EXPECT_EQ(stretches.parts[1].begin, 41);
    EXPECT_EQ(stretches.parts[1].end, 71);
    EXPECT_EQ(stretches.parts[2].begin, 71);
    EXPECT_EQ(stretches.parts[2].end, LLONG_MAX);
    // A cut that runs past the next share leaves the stretch between empty.
    cut_stretches(stretches, 0, 90, 3, [](long long) { return 80; });
    EXPECT_EQ(stretches.parts[0].end, 80);
    EXPECT_EQ(stretches.parts[1].begin, 80);
    EXPECT_EQ(stretches.parts[1].end, 80);
}

// Three stretches of 10 lines each; those in `failing` fail on their 4th.
std::string outcome(std::initializer_list<size_t> failing, size_t text_ends_in = 3) {
    Stretches stretches;
    cut_stretches(stretches, 0, 300, 3, [](long long from) { return from; });
    read_stretches(stretches, [&](size_t k) {
        for (size_t f : failing) {
            if (f == k) fail_at_line("in.txt", 4, "fault in stretch " + std::to_string(k), 7);
        }
    });
    return failure_cause(
        [&] {
            join_in_file_order(stretches, [&](size_t k, long long) {
                return JoinStep{k == text_ends_in ? Joined::ended : Joined::go_on, 10};
            });
        },
        "in.txt");
}

TEST(Stretches, the_first_failure_in_file_order_at_the_files_line) {
    EXPECT_EQ(outcome({0}), "line 4, column 7: fault in stretch 0");
    EXPECT_EQ(outcome({1}), "line 14, column 7: fault in stretch 1");
    EXPECT_EQ(outcome({2, 1}), "line 14, column 7: fault in stretch 1");
    EXPECT_EQ(outcome({2}), "line 24, column 7: fault in stretch 2");
    // A stretch after the one the text ends in has no say.
    EXPECT_EQ(outcome({2}, 1), "no failure");
    EXPECT_EQ(outcome({}), "no failure");
}

}  // namespace
