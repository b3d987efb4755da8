// Standard input and output, named pipes, compressed output, and copies
// written on several threads: the same bytes everywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace {

TEST_F(Cli, standard_streams_named_pipes_and_compressed_output) {
    copy_in(kExamples + "/two_chains.cif.gz", "two.cif.gz");
    RunResult reference = cli("-q two.cif.gz reference.pdb");
    ASSERT_EQ(reference.status, 0) << reference.err;
    struct Case {
        const char* command;
        const char* result;  // the output file; empty for standard output
        const char* input_name;
        const char* output_name;
    };
    const Case cases[] = {
        {"exec \"$TALVEN_CLI\" - out.pdb < two.cif.gz", "out.pdb", "standard input", "out.pdb"},
        {"cat two.cif.gz | \"$TALVEN_CLI\" - out.pdb", "out.pdb", "standard input", "out.pdb"},
        {"exec \"$TALVEN_CLI\" two.cif.gz -", "", "two.cif.gz", "standard output"},
        {"cat two.cif.gz | \"$TALVEN_CLI\" - -", "", "standard input", "standard output"},
        {"mkfifo pipe && { cat two.cif.gz > pipe & } && \"$TALVEN_CLI\" pipe out.pdb", "out.pdb",
         "pipe", "out.pdb"},
        {"\"$TALVEN_CLI\" two.cif.gz out.pdb.gz && gzip -dc out.pdb.gz > out.pdb", "out.pdb",
         "two.cif.gz", "out.pdb.gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::filesystem::remove(dir / "out.pdb");
        std::filesystem::remove(dir / "pipe");
        RunResult r = sh(c.command);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, summary(c.input_name, kTwoChains, c.output_name));
        std::string output = *c.result ? file(c.result) : r.out;
        if (*c.result) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(output, file("reference.pdb"));
    }
}

// Copies of 4,096 atoms and more are formatted on other threads while one
// thread writes them: into a file, a pipe or a compressed file the bytes are
// those that a run bound to one core writes line by line.
TEST_F(Cli, large_copies_are_the_same_on_one_core_and_on_several) {
    if (one_usable_core()) GTEST_SKIP() << "one core: nothing to compare with";
    std::string input;
    char line[96];
    for (int i = 0; i < 9000; ++i) {
        std::snprintf(line, sizeof line,
                      "%-6s%5d  CA  ALA %c%4d    %8.3f%8.3f%8.3f  1.00 20.00           C\n",
                      i % 9 ? "ATOM" : "HETATM", i + 1, "AAB9"[i / 2500], i / 4 + 1,
                      i * 0.011 - 30.0, -i * 0.007, 12.5);
        input += line;
    }
    put("many.pdb", input);
    put("ops.txt", "2\n0 -1 0 1.5\n1 0 0 -2.25\n0 0 1 10\n1 0 0 0\n0 1 0 0\n0 0 1 0\n");
    for (const char* options :
         {"", "--classic", "--ops ops.txt --kind 2", "--classic --ops ops.txt --kind 2"}) {
        SCOPED_TRACE(options);
        const std::string cli_options = std::string("-q ") + options + " many.pdb ";
        RunResult one = sh("taskset -c 0 \"$TALVEN_CLI\" " + cli_options + "one.pdb");
        ASSERT_EQ(one.status, 0) << one.err;
        const std::string expected = file("one.pdb");
        RunResult r = cli(cli_options + "file.pdb");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(file("file.pdb") == expected);
        r = sh("\"$TALVEN_CLI\" " + cli_options + "- | cat");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == expected);
        r = sh("\"$TALVEN_CLI\" " + cli_options + "out.pdb.gz && gzip -dc out.pdb.gz");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == expected);
    }
}

}  // namespace
