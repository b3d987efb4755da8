// Whole runs of the built talven, as a user makes them: the answers on
// standard input, the files in a fresh folder; then standard output,
// standard error, the output file's bytes and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/test_support.hpp"

namespace {

// Runs the built program through a shell in a temporary folder and compares what it leaves behind:
// standard output, standard error, exit status and files. A test first puts its input files into
// the folder, then passes the answers as standard input, one line to a question, and reads the
// output file back. GoogleTest builds a new fixture for each test, so tests share no files. Runs
// within one test do share the folder, which is why many tests rewrite the output file before a
// run. Status 0 stands for a normal end, 2 for a reported failure and 1 for refused table storage.
class Run : public testing::Test {
  protected:
    // The command is a shell line that finds the program in $TALVEN. Tests replace it to add a
    // memory limit, a redirection, a core binding or another user; exec puts the program in the
    // place of the shell.
    RunResult run(const std::string& answers, const std::string& command = "exec \"$TALVEN\"") {
        return run_shell(dir.path, answers, command);
    }
    void put(const std::string& name, const std::string& bytes) { write_file(dir / name, bytes); }
    // Copies a stored test file into the folder under its own name, so the answers can name it
    // without a path.
    void put_data(const std::string& name) { put(name, test_data(name)); }
    std::string output(const std::string& name = "out.pdb") { return read_file(dir / name); }

    TempDir dir;
};

// The start of the line printed when the kind of the symmetry file is neither 1 nor 2;
// refused_line adds the number and the line break.
const char* kRefused = " ERROR: Invalid choice. You entered ";

// The number comes already padded to its field of 12 characters: 11 blanks before "3", one blank
// before "-1000000000".
std::string refused_line(const char* number_field) {
    return std::string(kRefused) + number_field + "\n";
}

}  // namespace

// Complete runs, each compared byte for byte with its expected output file:
// the dialogue, no report, status 0.
TEST_F(Run, complete_runs_write_their_expected_files) {
    // One row is one run. The ops field decides two things: whether an operator file is put into
    // the folder, and which of the two dialogues is expected.
    struct Case {
        const char* input;
        const char* ops;  // empty on the plain path
        const char* answers;
        const char* expected;
    } cases[] = {
        {"example1.pdb", "", "example1.pdb\nout.pdb\n2\n", "example1.out"},
        // Headers, altlocs, a ligand, models, short lines, CRLF.
        {"mixed.pdb", "", "mixed.pdb\nout.pdb\n2\n", "mixed.out"},
        {"example2.pdb", "example2_ops.txt", "example2.pdb\nout.pdb\n1\nexample2_ops.txt\n1\n",
         "example2.out"},
        // The worked example of a rotation and a translation.
        {"one_atom.pdb", "kind2_ops.txt", "one_atom.pdb\nout.pdb\n1\nkind2_ops.txt\n2\n",
         "kind2.out"},
        // Operators in free layout: rows over lines, remarks, repeats.
        {"one_atom.pdb", "layout_ops.txt", "one_atom.pdb\nout.pdb\n1\nlayout_ops.txt\n1\n",
         "layout.out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        put_data(c.input);
        // An empty string has the terminating zero as its first character, so the plain cases copy
        // no operator file.
        if (*c.ops) put_data(c.ops);
        RunResult r = run(c.answers);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, *c.ops ? dialogue_symmetry() : dialogue_plain());
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(output(), test_data(c.expected));
    }
}

TEST_F(Run, every_answer_but_one_takes_the_plain_path) {
    put_data("example1.pdb");
    // Only the number 1 leads to the symmetry questions. The odd forms count as well: a lone comma
    // gives no value and still takes the plain path, and of "  2 1" the first number decides, not
    // the 1 behind it.
    for (const char* answer : {"0", "-1", "7", "+2", ",", "  2 1"}) {
        SCOPED_TRACE(answer);
        // Old content is put back before each answer; otherwise the right output of the previous
        // pass would hide a run that wrote nothing.
        put("out.pdb", "stale\n");
        RunResult r = run(std::string("example1.pdb\nout.pdb\n") + answer + "\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, dialogue_plain());
        EXPECT_EQ(output(), test_data("example1.out"));
    }
}

TEST_F(Run, identity_operator_reproduces_the_plain_output) {
    put_data("example1.pdb");
    // Rows of four numbers serve both kinds. Read as kind 2, the fourth number is a translation of
    // 0; read as kind 1, a row takes three numbers and the rest of its line is dropped. Both ways
    // give the identity.
    put("identity.txt", "1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n");
    for (const char* kind : {"1", "2"}) {
        RunResult r = run(std::string("example1.pdb\nout.pdb\n1\nidentity.txt\n") + kind + "\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(output(), test_data("example1.out"));
    }
}

TEST_F(Run, kind_mismatch_between_file_and_answer) {
    put_data("one_atom.pdb");
    // Rotations and translations read as rotations only: translations dropped.
    put_data("kind2_ops.txt");
    // The last answer, 1, declares rotations only, although the file also holds translations. The
    // program goes by the answer and reports no error.
    RunResult r = run("one_atom.pdb\nout.pdb\n1\nkind2_ops.txt\n1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Characters 30 to 53, counted from 0, are the three coordinate fields of a PDB atom line, 8
    // characters each.
    EXPECT_EQ(output().substr(30, 24), "  -9.330   6.160   2.500");
    // Rotations only read as rotations and translations: every row eats two
    // lines, and the file runs out before the second operator is complete.
    put_data("example2_ops.txt");
    r = run("one_atom.pdb\nout.pdb\n1\nexample2_ops.txt\n2\n");
    // The failure comes after the first copy has been made, so status 2 does not mean that the
    // output is empty.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven: example2_ops.txt: end of file while reading row 1 of operator 2\n");
    // One copy of this one-atom file takes 77 bytes for the atom line and 27 for the line that
    // ends its chain, 104 in all.
    EXPECT_EQ(output().size(), 77u + 27u);  // the one complete copy stays
}

TEST_F(Run, refused_kind_stops_normally_and_writes_nothing) {
    put_data("example1.pdb");
    // Each answer stands beside the 12-character field in which the refusal shows it. A lone comma
    // gives no value and is shown as 0.
    const std::pair<const char*, const char*> kinds[] = {{"3", "           3"},
                                                         {"0", "           0"},
                                                         {"-5", "          -5"},
                                                         {",", "           0"},
                                                         {"-1000000000", " -1000000000"}};
    for (auto [answer, field] : kinds) {
        SCOPED_TRACE(answer);
        put("old.pdb", "earlier run\n");
        // No file missing_ops.txt exists, yet standard error must stay empty: the kind is judged
        // before the operator file is opened.
        RunResult r =
            run(std::string("example1.pdb\nold.pdb\n1\nmissing_ops.txt\n") + answer + "\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, dialogue_symmetry() + refused_line(field));
        EXPECT_EQ(r.err, "");
        // A refused kind must leave an existing output file as it was, neither cut nor rewritten.
        EXPECT_EQ(output("old.pdb"), "earlier run\n");
        EXPECT_FALSE(file_exists(dir / "missing_ops.txt"));
    }
    RunResult r = run("example1.pdb\nnew.pdb\n1\nops\n3\n");
    EXPECT_EQ(output("new.pdb"), "");
}

TEST_F(Run, end_of_input_at_each_read) {
    put_data("example1.pdb");
    put_data("example2_ops.txt");
    const std::string plain = dialogue_plain();
    const std::string symmetry = dialogue_symmetry();
    // One run whose answers stop too early: the output printed up to that point, and the name that
    // the error message gives to the missing answer.
    struct Case {
        std::string answers;
        std::string out;
        const char* what;
    };
    // Each row gives one answer more than the row before. The expected output is cut from the full
    // dialogues, because a question is printed before its answer is read. The last 3 bytes of a
    // dialogue appear only after its last answer, so runs that stop at that answer lack them.
    const Case cases[] = {
        {"", plain.substr(0, plain.find("  \n Enter the name of the output")),
         "the input file name"},
        {"example1.pdb\n", plain.substr(0, plain.find("  \n Do you")), "the output file name"},
        {"example1.pdb\nout.pdb\n", plain.substr(0, plain.size() - 3),
         "the answer to the symmetry question"},
        {"example1.pdb\nout.pdb\n1\n", plain + " Enter the name of the symmetry file.\n",
         "the symmetry file name"},
        {"example1.pdb\nout.pdb\n1\nexample2_ops.txt\n", symmetry.substr(0, symmetry.size() - 3),
         "the kind of the symmetry file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away what an earlier case may have left, so that the check for a missing file
        // below speaks of this run alone.
        std::remove((dir / "out.pdb").c_str());
        RunResult r = run(c.answers);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, std::string("talven: standard input: end of input while reading ") +
                             c.what + "\n");
        // Picks the runs that end before an output name is known: their answers are 0 and 13
        // characters long, while the third case already has 21.
        if (c.answers.size() < 20) {
            EXPECT_FALSE(file_exists(dir / "out.pdb"));
        }
    }
}

TEST_F(Run, a_word_for_a_number_ends_the_run_after_loading) {
    put_data("example1.pdb");
    put("out.pdb", "kept\n");
    RunResult r = run("example1.pdb\nout.pdb\nyes\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, dialogue_plain().substr(0, dialogue_plain().size() - 3));
    EXPECT_EQ(r.err,
              "talven: standard input: line 3: 'yes' is not an integer "
              "(the answer to the symmetry question)\n");
    // By now the output file has been named, but its old content must survive a run that fails
    // before the first copy.
    EXPECT_EQ(output(), "kept\n");
}

TEST_F(Run, names_with_folders_blanks_and_quotes) {
    ::mkdir((dir / "in dir").c_str(), 0755);
    ::mkdir((dir / "sub").c_str(), 0755);
    put("in dir/x.pdb", test_data("example1.pdb"));
    // The quotes keep the blank inside the name; without them the name would end at "in", as the
    // last run of this test shows for two names on one line.
    RunResult r = run("'in dir/x.pdb'\nsub/out.pdb\n2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(output("sub/out.pdb"), test_data("example1.out"));
    // An absolute name is used as it stands. It points into the same folder here, so the result
    // can be read back as abs.pdb.
    r = run(std::string("'in dir/x.pdb'\n") + dir.path + "/abs.pdb\n2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(output("abs.pdb"), test_data("example1.out"));
    // Both names on one line: only the first is taken.
    r = run("'in dir/x.pdb' other.pdb\nthird.pdb\n2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(dir / "third.pdb"));
    EXPECT_FALSE(file_exists(dir / "other.pdb"));
}

TEST_F(Run, output_file_is_cut_behind_the_lines_written) {
    put_data("example1.pdb");
    // Old content longer than the new would show as a tail of x's if the file were overwritten
    // from its start and not cut.
    put("out.pdb", std::string(5000, 'x'));
    RunResult r = run("example1.pdb\nout.pdb\n2\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(output(), test_data("example1.out"));
}

TEST_F(Run, no_operators_leaves_an_empty_output) {
    put_data("example1.pdb");
    // A count of zero or less is a valid request for no copies, not an error. The incomplete row
    // behind the count is not reported, since no operator is read.
    for (const char* count : {"0", "-3"}) {
        put("ops.txt", std::string(count) + "\n1 0 0\n");
        put("out.pdb", "an earlier run's structure\n");
        RunResult r = run("example1.pdb\nout.pdb\n1\nops.txt\n1\n");
        EXPECT_EQ(r.status, 0) << r.err;
        // A run that ends normally without copies still cuts the old content away. A run that
        // fails before its first copy keeps it, as the next test checks.
        EXPECT_EQ(output(), "");
    }
}

TEST_F(Run, operator_file_failures_keep_the_earlier_copies) {
    // The expected text of both copies is built from the plain output, since the operators used
    // below are identities and move no atom.
    put_data("example1.pdb");
    // The second copy goes on with segments 4, 5 and 6.
    std::string copies[2] = {test_data("example1.out"), test_data("example1.out")};
    for (auto [from, to] : {std::pair{"A1  ", "A4  "}, {"B2  ", "B5  "}, {"93  ", "96  "}}) {
        // Replaces until the search text is gone. It ends because no replacement contains the text
        // searched for, and 4 characters go in for 4, so the columns stay where they are.
        for (size_t at; (at = copies[1].find(from)) != std::string::npos;)
            copies[1].replace(at, 4, to);
    }
    // The copies field counts the operators that are complete before the fault, and so the copies
    // that must be in the output file.
    struct Case {
        std::string ops;
        size_t copies;
        std::string err;
    };
    // The count in the first line is only an announcement: 2147483647 must end just as 3 does when
    // two operators follow, with two copies written and the third reported missing. The other rows
    // put the fault into the count, a repeat count or a matrix value, and the message names the
    // line and the row.
    const Case cases[] = {
        {"", 0, "talven: ops.txt: end of file while reading the number of operators\n"},
        {"2.0\n", 0,
         "talven: ops.txt: line 1: '2.0' is not an integer (the number of operators)\n"},
        {"3\n1 0 0\n0 1 0\n0 0 1\n1 0 0\n0 1 0\n0 0 1\n", 2,
         "talven: ops.txt: end of file while reading row 1 of operator 3\n"},
        {"2147483647\n1 0 0\n0 1 0\n0 0 1\n1 0 0\n0 1 0\n0 0 1\n", 2,
         "talven: ops.txt: end of file while reading row 1 of operator 3\n"},
        {"2\n1 0 0\n0 1 0\n0 0 1\n1 0 0\n0 x 0\n0 0 1\n", 1,
         "talven: ops.txt: line 6: 'x' is not a number (row 2 of operator 2)\n"},
        {"1\n0*1 0 0\n", 0, "talven: ops.txt: line 2: a repeat count of 0 (row 1 of operator 1)\n"},
        // Values that would move atoms to no place.
        {"2\n1 0 0\n0 1 0\n0 0 1\n1 0 0\n0 1 0\n0 0 nan\n", 1,
         "talven: ops.txt: line 7: 'nan' is not a finite number (row 3 of operator 2)\n"},
        {"1\n1 0 0\n0 Infinity 0\n0 0 1\n", 0,
         "talven: ops.txt: line 3: 'Infinity' is not a finite number (row 2 of operator 1)\n"},
        {"2\n1 0 0\n0 1 0\n0 0 1\n-1d999 0 0\n0 1 0\n0 0 1\n", 1,
         "talven: ops.txt: line 5: '-1d999' is not a finite number (row 1 of operator 2)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops);
        put("ops.txt", c.ops);
        put("out.pdb", "before\n");
        RunResult r = run("example1.pdb\nout.pdb\n1\nops.txt\n1\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, dialogue_symmetry());
        EXPECT_EQ(r.err, c.err);
        // Without a complete copy the old content stays. With at least one it is replaced, and the
        // copies follow each other with nothing between them.
        std::string want = c.copies == 0 ? "before\n" : "";
        for (size_t i = 0; i < c.copies; ++i) want += copies[i];
        EXPECT_EQ(output(), want);
    }
}

TEST_F(Run, files_that_cannot_be_opened) {
    put_data("example1.pdb");
    put_data("example2_ops.txt");
    ::mkdir((dir / "folder").c_str(), 0755);
    ::symlink("example1.pdb", (dir / "link.pdb").c_str());
    ::link((dir / "example1.pdb").c_str(), (dir / "hard.pdb").c_str());
    struct Case {
        std::string answers;
        std::string err;
    };
    // Most rows fail because a name leads to no usable file. Four others reach the input file a
    // second time: by the same name, through "./", through a symbolic link and through a hard
    // link. Comparing names would catch only the first, so the files themselves must be compared.
    const Case cases[] = {
        {"nothere.pdb\nout.pdb\n2\n",
         "talven: nothere.pdb: cannot open: No such file or directory\n"},
        {"folder\nout.pdb\n2\n", "talven: folder: cannot open: Is a directory\n"},
        {"example1.pdb\nfolder\n2\n", "talven: folder: cannot open: Is a directory\n"},
        {"example1.pdb\nno/such/dir/out.pdb\n2\n",
         "talven: no/such/dir/out.pdb: cannot open: No such file or directory\n"},
        {"example1.pdb\nexample1.pdb\n2\n",
         "talven: example1.pdb: cannot open: it is the same file as example1.pdb, which this run "
         "already has open\n"},
        {"example1.pdb\n./example1.pdb\n2\n",
         "talven: ./example1.pdb: cannot open: it is the same file as example1.pdb, which this "
         "run already has open\n"},
        {"link.pdb\nexample1.pdb\n2\n",
         "talven: example1.pdb: cannot open: it is the same file as link.pdb, which this run "
         "already has open\n"},
        {"example1.pdb\nhard.pdb\n2\n",
         "talven: hard.pdb: cannot open: it is the same file as example1.pdb, which this run "
         "already has open\n"},
        {",\nout.pdb\n2\n", "talven: input file: no file name was given\n"},
        {"example1.pdb\n/\n2\n", "talven: /: cannot open: Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        RunResult r = run(c.answers);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        // The input must come through every case unchanged, above all those that name it as the
        // output too, where opening it for writing could have emptied it.
        EXPECT_EQ(read_file(dir / "example1.pdb"), test_data("example1.pdb"));
    }
    EXPECT_FALSE(file_exists(dir / "nothere.pdb"));
    EXPECT_FALSE(file_exists(dir / "out.pdb"));  // the input is opened first

    // The operator file: missing (and not created), or a file already open.
    const std::pair<const char*, const char*> ops[] = {
        {"ops_missing.txt", "talven: ops_missing.txt: cannot open: No such file or directory\n"},
        {"out.pdb",
         "talven: out.pdb: cannot open: it is the same file as out.pdb, which this run "
         "already has open\n"},
        {"link.pdb",
         "talven: link.pdb: cannot open: it is the same file as example1.pdb, which "
         "this run already has open\n"},
        {",", "talven: symmetry file: no file name was given\n"}};
    // These runs get past the input and output files, so out.pdb is open when the operator file is
    // looked at. That is how it can be reported as already in use.
    for (auto [name, err] : ops) {
        SCOPED_TRACE(name);
        RunResult r = run(std::string("example1.pdb\nout.pdb\n1\n") + name + "\n1\n");
        EXPECT_EQ(r.status, 2);
        // The whole dialogue is expected: the operator file is opened only after its kind has been
        // answered.
        EXPECT_EQ(r.out, dialogue_symmetry());
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(output(), "");
    }
    EXPECT_FALSE(file_exists(dir / "ops_missing.txt"));
}

TEST_F(Run, input_that_cannot_be_read_twice) {
    // Nothing ever writes to this pipe. An ordinary blocking open for reading would wait for a
    // writer without end, so the refusal has to come without such a wait.
    ASSERT_EQ(::mkfifo((dir / "pipe.pdb").c_str(), 0644), 0);
    // Each name stands beside the words that the message uses for that sort of file.
    std::vector<std::pair<std::string, std::string>> inputs = {{"pipe.pdb", "a pipe"},
                                                               {"/dev/zero", "a character device"},
                                                               {"/dev/null", "a character device"}};
    // A pseudo-terminal, where the system has them; its other side stays open
    // during the runs.
    int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    // If any of these calls fails, the terminal case is left out and the other inputs are still
    // tested.
    if (terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0) {
        inputs.emplace_back(::ptsname(terminal), "a terminal");
    }
    for (const auto& [name, kind] : inputs) {
        SCOPED_TRACE(name);
        RunResult r = run(name + "\nout.pdb\n2\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "talven: " + name +
                             ": talven reads its input twice and needs a regular file; this is " +
                             kind + "\n");
    }
    if (terminal >= 0) ::close(terminal);
    EXPECT_FALSE(file_exists(dir / "out.pdb"));
    // An operator file that never ends is refused at its first value.
    put_data("example1.pdb");
    // Unlike the input, an operator file need not be a regular file. /dev/zero gives zero bytes
    // without a line break, so only the limit of 4096 characters for one value ends the read.
    RunResult r = run("example1.pdb\nout.pdb\n1\n/dev/zero\n1\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "talven: /dev/zero: line 1: a value of more than 4096 characters (the number of "
              "operators)\n");
}

TEST_F(Run, a_faulty_record_ends_the_run_before_anything_is_written) {
    std::string input = test_data("example1.pdb");
    // Only the first 6 characters of the match are replaced, by 6 others, so the later columns do
    // not move. If the text were not found, replace would throw and the test would fail.
    input.replace(input.find("  1.00 24.50"), 6, "  1,00");
    put("in.pdb", input);
    put("out.pdb", "untouched\n");
    RunResult r = run("in.pdb\nout.pdb\n2\n");
    EXPECT_EQ(r.status, 2);
    // The cut is at the question itself, so the blank line before it is expected. The records are
    // read after the output name is answered and before the symmetry question appears.
    EXPECT_EQ(r.out, dialogue_plain().substr(0, dialogue_plain().find(" Do you")));
    EXPECT_EQ(r.err,
              "talven: in.pdb: line 4: the occupancy in columns 55-60 is not a number: '  1,00'\n");
    EXPECT_EQ(output(), "untouched\n");
}

TEST_F(Run, refused_writes) {
    put_data("example1.pdb");
    // /dev/full can be opened like other files, but every write to it fails for lack of space, so
    // this tests the write and not the open.
    RunResult r = run("example1.pdb\n/dev/full\n2\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven: /dev/full: cannot write: No space left on device\n");

    r = run("example1.pdb\nout.pdb\n2\n", "exec \"$TALVEN\" >/dev/full");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven: standard output: cannot write: No space left on device\n");
    // A dialogue that cannot be printed ends the run before the output file is created.
    EXPECT_FALSE(file_exists(dir / "out.pdb"));

    // Closes standard output before the start. Its descriptor number would go to the next file
    // opened, which could then receive the dialogue; the expected message shows that the failure
    // is noticed instead.
    r = run("example1.pdb\nout.pdb\n2\n", "exec \"$TALVEN\" >&-");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven: standard output: cannot write: Bad file descriptor\n");

    // A closed standard input must be reported as a read error with the system's reason, not as an
    // end of input.
    r = run("example1.pdb\nout.pdb\n2\n", "exec \"$TALVEN\" <&-");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven: standard input: line 1: cannot read: Bad file descriptor\n");
}

// Permissions bind only a user without root rights: as root the program is
// run as "nobody" where setpriv can do that, and the check is skipped
// otherwise.
TEST_F(Run, read_only_files) {
    put_data("example1.pdb");
    ::chmod((dir / "example1.pdb").c_str(), 0444);
    put("out.pdb", "protected\n");
    ::chmod((dir / "out.pdb").c_str(), 0444);
    // All runs below use this command, which is replaced when the test runs as root.
    std::string talven = "exec \"$TALVEN\"";
    if (::geteuid() == 0) {
        if (std::system("setpriv --version >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "running as root without setpriv: permissions cannot be enforced";
        }
        ::chmod(dir.path.c_str(), 0777);
        talven = "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$TALVEN\"";
        // The build may lie in a folder that "nobody" cannot enter.
        if (run("", talven).status != 2) {
            GTEST_SKIP() << "nobody cannot run the built program here: permissions not enforceable";
        }
    }
    // The new output file needs write permission on the folder, which is why the folder is opened
    // to everybody when the program runs as another user.
    RunResult r = run("example1.pdb\nfresh.pdb\n2\n", talven);
    EXPECT_EQ(r.status, 0) << r.err;  // an input that may only be read is read
    EXPECT_EQ(output("fresh.pdb"), test_data("example1.out"));

    r = run("example1.pdb\nout.pdb\n2\n", talven);
    EXPECT_EQ(r.status, 2);
    // A protected output file is reported as "cannot write", an unreadable input further down as
    // "cannot open".
    EXPECT_EQ(r.err, "talven: out.pdb: cannot write: Permission denied\n");
    EXPECT_EQ(output(), "protected\n");

    ::chmod((dir / "example1.pdb").c_str(), 0);
    r = run("example1.pdb\nother.pdb\n2\n", talven);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven: example1.pdb: cannot open: Permission denied\n");
    EXPECT_FALSE(file_exists(dir / "other.pdb"));
}

TEST_F(Run, table_storage_refused) {
#ifdef TALVEN_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    if (one_usable_core()) GTEST_SKIP() << "one core: nothing to compare with";
    std::string input;
    // The shortest lines that count as atoms: 5 bytes each, so a file of 5 MB asks for a table of
    // a million entries.
    for (int i = 0; i < 1000000; ++i) input += "ATOM\n";
    put("big.pdb", input);
    put("out.pdb", "untouched\n");
    // The shell takes this limit in units of 1024 bytes: 40000 of them are 40,960,000 bytes, under
    // 41 bytes an atom even if the program itself took none.
    RunResult r = run("big.pdb\nout.pdb\n2\n", "ulimit -v 40000 && exec \"$TALVEN\"");
    // Refused storage has a status of its own, 1, where the other failures end with 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "talven: big.pdb: storage for 1000000 atoms: Cannot allocate memory\n"
              "Allocation would exceed memory limit\n");
    EXPECT_EQ(r.out, dialogue_plain().substr(0, dialogue_plain().find(" Do you")));
    EXPECT_EQ(output(), "untouched\n");
}

TEST_F(Run, empty_and_atomless_inputs) {
    put("empty.pdb", "");
    put("out.pdb", "stale\n");
    RunResult r = run("empty.pdb\nout.pdb\n2\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(output(), "");
    // The second operator consists of three lines with a lone slash. Each is accepted as a row, so
    // the run ends normally, and without atoms two operators still write nothing.
    put("ops.txt", "2\n1 0 0\n0 1 0\n0 0 1\n/\n/\n/\n");
    r = run("empty.pdb\nout.pdb\n1\nops.txt\n1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(output(), "");
}

TEST_F(Run, long_and_binary_answers) {
    put_data("example1.pdb");
    // One answer of 1,048,576 characters without a break; its excess must not spill over into the
    // answers that follow.
    RunResult r = run(std::string(1 << 20, 'a') + "\nout.pdb\n2\n");
    EXPECT_EQ(r.status, 2);
    // The name is cut to the 70 characters of its field, and shown whole.
    EXPECT_EQ(r.err,
              "talven: " + std::string(70, 'a') + ": cannot open: No such file or directory\n");
    // Bytes that cannot be printed appear in the message as \x01 and \xff, so the error text stays
    // readable.
    r = run(std::string("example1.pdb\nout.pdb\n\x01\xff\n", 25));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "talven: standard input: line 3: '\\x01\\xff' is not an integer "
              "(the answer to the symmetry question)\n");
    // The length is given because a string built from the literal alone would end at the zero
    // byte. The first name takes 13 characters and a line break, the second 7 and a line break,
    // the last answer 2: 24 in all.
    r = run(std::string("ex\0ample1.pdb\nout.pdb\n2\n", 24));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "talven: ex\\x00ample1.pdb: cannot open: a file name cannot hold a NUL byte\n");
}

TEST_F(Run, ten_thousand_operators_keep_memory_flat) {
    put_data("one_atom.pdb");
    // Writes a count and that many identical operators of three rows with four numbers.
    auto operators = [](int count, bool short_last) {
        std::string ops = std::to_string(count) + "\n";
        for (int i = 0; i < count; ++i) ops += "1 0 0 0\n0 1 0 0\n0 0 1 0.5\n";
        // The last 4 bytes are "0.5" and the line break. Without them the last row has three
        // numbers, and the file ends while the fourth is being looked for.
        if (short_last) ops.resize(ops.size() - 4);  // the last row loses its translation
        return ops;
    };
    put("few.txt", operators(10, false));
    RunResult few = run("one_atom.pdb\nout.pdb\n1\nfew.txt\n2\n");
    EXPECT_EQ(few.status, 0) << few.err;
    put("many.txt", operators(10000, true));
    RunResult many = run("one_atom.pdb\nout.pdb\n1\nmany.txt\n2\n");
    EXPECT_EQ(many.status, 2);
    EXPECT_EQ(many.err, "talven: many.txt: end of file while reading row 3 of operator 10000\n");
    // The 9999 complete operators leave 104 bytes each, 1,039,896 in all; the broken last one adds
    // nothing.
    EXPECT_EQ(output().size(), 9999u * (77 + 27));
    // A thousand times as many operators may raise the peak by less than 2048, a fixed allowance
    // that does not grow with their number.
    EXPECT_LT(many.peak_kb, few.peak_kb + 2048);
}

// Copies of 4,096 atoms and more are formatted on other threads; where no
// thread can start (here an address space too small for a thread's stack)
// the calling thread formats every chunk. Either way the file is the one
// that a run bound to one core writes line by line. The limit leaves the
// program some room to grow, far less than a thread's stack of 8 MiB.
TEST_F(Run, copies_without_threads_are_the_same) {
#ifdef TALVEN_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    if (one_usable_core()) GTEST_SKIP() << "one core: nothing to compare with";
    std::string input;
    char line[96];
    // 6000 atoms lie above the 4,096 from which threads are used. The first 2500 belong to chain A
    // and the rest to chain B, so each copy has two chain ends.
    for (int i = 0; i < 6000; ++i) {
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  CA  ALA %c%4d    %8.3f%8.3f%8.3f  1.00 20.00\n", i + 1,
                      i < 2500 ? 'A' : 'B', i / 4 + 1, i * 0.011 - 30.0, -i * 0.007, 12.5);
        input += line;
    }
    put("many.pdb", input);
    put("ops.txt", "2\n0 -1 0 1.5\n1 0 0 -2.25\n0 0 1 10\n1 0 0 0\n0 1 0 0\n0 0 1 0\n");
    const std::string answers = "many.pdb\nout.pdb\n1\nops.txt\n2\n";
    // Binding the program to one core gives the reference file that the other runs are compared
    // with. The checks on it are assertions, since nothing below has a meaning without it.
    RunResult one_core = run(answers, "exec taskset -c 0 \"$TALVEN\"");
    ASSERT_EQ(one_core.status, 0) << one_core.err;
    const std::string expected = output();
    // Each of the two copies has 6000 atom lines of 77 bytes and two chain ends of 27: 462,054
    // bytes, and 924,108 for both.
    ASSERT_EQ(expected.size(), 2u * (6000 * 77 + 2 * 27));
    for (const char* command : {"exec \"$TALVEN\"", "ulimit -v 14000 && exec \"$TALVEN\""}) {
        SCOPED_TRACE(command);
        put("out.pdb", "");
        RunResult r = run(answers, command);
        EXPECT_EQ(r.status, 0) << r.err;
        // Compared as a plain truth value, so that a difference does not print two texts of this
        // size.
        EXPECT_TRUE(output() == expected);
    }
    // Operators are read ahead of their copies, which are written together:
    // a file that fails at its third operator still leaves the first two
    // copies, as the run on one core does, which reads one at a time.
    put("ops.txt", "3\n0 -1 0 1.5\n1 0 0 -2.25\n0 0 1 10\n1 0 0 0\n0 1 0 0\n0 0 1 0\n1 0 0 0\n");
    // The third operator has one complete row and then the file ends. The first two are those of
    // the runs above, so the same expected text applies and must replace "before" whole.
    for (const char* command : {"exec taskset -c 0 \"$TALVEN\"", "exec \"$TALVEN\""}) {
        SCOPED_TRACE(command);
        put("out.pdb", "before\n");
        RunResult r = run(answers, command);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "talven: ops.txt: end of file while reading row 2 of operator 3\n");
        EXPECT_TRUE(output() == expected);
    }
}
