// Usage errors, --help and --version.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_support.hpp"

namespace {

// Runs the program with arguments it must refuse and with options that only print, and checks the
// exit status, both output streams and the working folder. A refusal gives status 2, one line on
// standard error and nothing on standard output; help and version give status 0 and the reverse.
// No input is ever put in the folder, so each refusal must come from the arguments themselves and
// not from a missing file.
TEST_F(Cli, usage_errors) {
    struct Case {
        const char* arguments;
        const char* what;  // all of the message, or the word it must name
        bool whole;
    };
    const Case cases[] = {
        {"", "no INPUT given: give INPUT OUTPUT, or -d DIR and the inputs", true},
        {"in.pdb", "give an INPUT and an OUTPUT (or -d DIR and the inputs)", true},
        {"in.pdb out.pdb more.pdb", "give an INPUT and an OUTPUT (or -d DIR and the inputs)", true},
        {"--ops ops.txt --kind 3 in.pdb out.pdb", "--kind", false},
        {"--ops ops.txt in.pdb out.pdb", "--kind", false},
        {"--kind 1 in.pdb out.pdb", "--ops", false},
        {"--bogus in.pdb out.pdb", "--bogus", false},
        {"-j 0 -d folder in.pdb", "--jobs", false},
        {"-d folder in.pdb -", "standard input (-) cannot be one of a batch's inputs", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunResult r = cli(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Whole messages are compared to the last character. The others need only name the option
        // at fault, so their frame is checked piece by piece: prefix, closing hint, and a single
        // newline.
        if (c.whole) {
            EXPECT_EQ(r.err, std::string("talven-cli: ") + c.what + "; try talven-cli --help\n");
        } else {
            EXPECT_TRUE(starts_with(r.err, "talven-cli: ")) << r.err;
            EXPECT_TRUE(ends_with(r.err, "; try talven-cli --help\n")) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
        }
        EXPECT_TRUE(entries().empty());  // not even the batch folder
    }
}

TEST_F(Cli, help_and_version) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        RunResult r = cli(option);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(starts_with(r.out,
                                "talven-cli [OPTIONS] INPUT OUTPUT\n"
                                "talven-cli [OPTIONS] -d DIR INPUT...\n"))
            << r.out;
        // Grouped, one line per option, none of the parser's own notes.
        size_t at = 0;
        // Each search starts where the last group was found, so this checks the order as well. A
        // missing group leaves `at` at npos, and the groups after it then fail too.
        for (const char* group : {"\nInput and output:\n", "\nCopies (one source per run):\n",
                                  "\nFor PyMOL:\n", "\nBatches:\n", "\nExamples:\n"}) {
            at = r.out.find(group, at);
            EXPECT_NE(at, std::string::npos) << group;
        }
        // These are plain substring searches over the whole help text, so a description holding
        // one of these words in capitals fails as well.
        for (const char* note : {"Needs", "Excludes", "REQUIRED", "TEXT", "INT", "Positionals"}) {
            EXPECT_EQ(r.out.find(note), std::string::npos) << note;
        }
        for (const std::string& line : lines_of(r.out)) {
            EXPECT_LE(line.size(), 80u) << line;
            if (starts_with(line, "  -")) {
                EXPECT_GT(line.size(), 28u) << "an option without its line: " << line;
            }
        }
    }
    RunResult r = cli("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The version macro must be a string literal, since it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(r.out, "talven-cli " TALVEN_CLI_VERSION "\n");
}

}  // namespace
