// Batches over a mirror of the archive: inputs from a list, outputs in the
// inputs' folders, outputs already made passed over, parts of the inputs
// for the machines of a cluster, and a JSON line per input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace {

// Runs the command line program on small files in a scratch folder and judges it by exit status,
// by the exact text it prints and by the files it leaves. A test lays out inputs with put() or
// put_mirror(), starts the program through cli() or sh(), then lists the results with files() or
// entries(). Runs within one test share the folder, so later steps build on earlier outputs unless
// the test removes them or names a new output folder. In these tests status 2 marks a run that was
// refused or had a failed input, and 0 a run without failures.
class Batch : public ProgramRun {
  protected:
    // Every file below `folder`, as paths below it, sorted.
    std::vector<std::string> files(const std::string& folder) {
        std::vector<std::string> names;
        // The iterator throws when the folder is missing, so listing an output folder also demands
        // that the run made it. A symbolic link to a file passes is_regular_file() and is listed;
        // folders are not, so a test that cares about an empty one has to check it by itself.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / folder)) {
            if (entry.is_regular_file()) {
                // The path is cut as text, without following links, so a link appears under its
                // own name. For the folder out, out/ab/2abd.pdb becomes ab/2abd.pdb.
                names.push_back(entry.path().lexically_relative(dir / folder).string());
            }
        }
        // Directory iteration has no fixed order, and the tests compare with literal lists. The
        // order is by bytes, which puts a name with a leading dot before those with letters.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A small mirror in the archive's layout: two folders, three good
    // entries, one corrupt.
    void put_mirror() {
        // Both examples convert with the same counts, 30 atom records read and 26 kept, and the
        // report tests rely on that for either form.
        const std::string pdb = read_file(kExamples + "/two_chains.pdb");
        const std::string cif = read_file(kExamples + "/two_chains.cif.gz");
        put("mirror/ab/1abc.cif.gz", cif);
        put("mirror/ab/2abd.pdb", pdb);
        put("mirror/cd/3bcd.cif.gz", cif);
        put("mirror/cd/4bad.cif.gz", kCorruptGzip);
    }
    // Sets a file's modification time, seconds from now.
    void age(const std::string& name, int seconds) {
        struct timeval now;
        ::gettimeofday(&now, nullptr);
        // The first entry is the access time and the second the modification time; both move
        // together. The base is the moment of the call, so ages of 50 and 100 seconds set in one
        // test stay about 50 seconds apart, far more than the test takes to run.
        struct timeval times[2] = {now, now};
        times[0].tv_sec += seconds;
        times[1].tv_sec += seconds;
        // A failed ASSERT_EQ leaves only this helper, not the test that called it; the test is
        // marked as failed but runs on with the old times.
        ASSERT_EQ(::utimes((dir / name).c_str(), times), 0) << name;
    }
};

TEST_F(Batch, files_from_a_list_and_the_command_line) {
    put_mirror();
    // Five lines but two names: the empty line and those with only spaces or a tab are passed
    // over, and the carriage return before a line end must not become part of the second name.
    put("list.txt", "mirror/ab/1abc.cif.gz\n\n   \nmirror/cd/3bcd.cif.gz\r\n\t\n");
    // From a file, from standard input, and with inputs before them.
    for (std::string source : {"--files-from list.txt", "--files-from - < list.txt"}) {
        SCOPED_TRACE(source);
        // Without this the second source would find the first one's outputs, and the listing below
        // could pass with nothing written.
        std::filesystem::remove_all(dir / "out");
        // The second source needs a shell for its input redirection. The input on the command line
        // comes before the list's, so the two kinds add up to one batch of three.
        RunResult r = sh("\"$TALVEN_CLI\" -q -d out mirror/ab/2abd.pdb " + source);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files("out"), (std::vector<std::string>{"1abc.pdb", "2abd.pdb", "3bcd.pdb"}));
    }
    // The list alone, in its order, a failure among them.
    put("list2.txt", "mirror/cd/4bad.cif.gz\nmirror/ab/2abd.pdb");
    // One worker keeps the messages in the order of the list, which the checks by index need. The
    // list's last line has no line end and still counts as a name.
    RunResult r = cli("-j 1 -d out2 --files-from list2.txt");
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> lines = lines_of(r.err);
    // Stops the test here if lines are missing, since the indexes below would otherwise read past
    // the end.
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], "talven-cli: mirror/cd/4bad.cif.gz: compressed data is corrupt");
    EXPECT_TRUE(ends_with(lines[1], "; wrote out2/2abd.pdb")) << lines[1];
    EXPECT_EQ(lines[2], "1 written, 1 failed");
}

TEST_F(Batch, a_list_that_cannot_be_read_stops_the_batch_before_it_begins) {
    put("mirror/a.pdb", read_file(kExamples + "/two_chains.pdb"));
    // The first line of this list and the next is a good input, so the missing output folder shows
    // that the whole list is checked before any conversion starts.
    put("dash.txt", "mirror/a.pdb\n-\n");
    // The length is given because a string made from the bare literal would end at the NUL inside
    // the second line.
    put("nul.txt", std::string("mirror/a.pdb\nmir\0ror\n", 22));
    // A folder can be opened but not read, so it reaches another message than the missing list,
    // which already fails to open.
    std::filesystem::create_directories(dir / "folder");
    struct Case {
        const char* list;
        const char* err;
    };
    const Case cases[] = {
        {"missing.txt", "talven-cli: missing.txt: cannot open: No such file or directory\n"},
        {"folder", "talven-cli: folder: cannot read: Is a directory\n"},
        {"dash.txt",
         "talven-cli: dash.txt: line 2: standard input (-) cannot be one of a batch's inputs "
         "(write ./- for a file named -)\n"},
        {"nul.txt",
         "talven-cli: nul.txt: line 2: a NUL byte, which no file name holds (give one name a "
         "line)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        RunResult r = cli(std::string("-d out --files-from ") + c.list);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        // The folder is missing after each case, so none of the refused runs created it, and no
        // case needs cleaning up for the next.
        EXPECT_FALSE(file_exists(dir / "out"));
    }
}

TEST_F(Batch, usage_errors) {
    struct Case {
        const char* arguments;
        const char* what;
    };
    // None of the files named here exists. Each case still has to give its usage message rather
    // than a failure to open, so the options are judged before any file is touched.
    const Case cases[] = {
        {"", "no INPUT given: give INPUT OUTPUT, or -d DIR and the inputs"},
        {"-d out", "no INPUT given: give INPUT OUTPUT, or -d DIR and the inputs"},
        {"--files-from list.txt", "--files-from works on a batch: give -d DIR"},
        {"--relative-to mirror a.pdb b.pdb", "--relative-to works on a batch: give -d DIR"},
        {"--update a.pdb b.pdb", "--update works on a batch: give -d DIR"},
        {"--shard 1/2 a.pdb b.pdb", "--shard works on a batch: give -d DIR"},
        {"--report - a.pdb -",
         "--report - would mix its lines into the output on standard output; give --report a "
         "file name"},
        {"--report - --map - a.pdb b.pdb",
         "--report - would mix its lines into the output on standard output; give --report a "
         "file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunResult r = cli(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("talven-cli: ") + c.what + "; try talven-cli --help\n");
    }
    // Covers K below 1, K above N, no parts at all, a missing side, no slash, letters, trailing
    // text, a sign, a leading space and a number too large for 64 bits.
    for (const char* shard : {"0/3", "4/3", "1/0", "1/", "/3", "3", "a/b", "1/3x", "-1/3", " 1/3",
                              "99999999999999999999999/3"}) {
        SCOPED_TRACE(shard);
        // The single quotes hand the shard over as one argument, so that the leading space in '
        // 1/3' reaches the program and shows up in its message.
        RunResult r = cli(std::string("-d out --shard '") + shard + "' a.pdb");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("talven-cli: --shard needs K/N, part K of N parts with 1 <= K "
                                     "<= N, as in --shard 3/8; '") +
                             shard + "' is not one; try talven-cli --help\n");
    }
    // Only the option's name is looked for, which leaves the wording of this message free to
    // change.
    RunResult r = cli("--list --report r.json a.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--report"), std::string::npos) << r.err;
    // No refused run above may have made its output folder, the shard cases included, nor may the
    // last one have created its report.
    EXPECT_FALSE(file_exists(dir / "out"));
    EXPECT_FALSE(file_exists(dir / "r.json"));
}

TEST_F(Batch, relative_to_keeps_the_folders_below_it) {
    put_mirror();
    // Lies outside the mirror under a name that also occurs inside it. It must be refused for its
    // place and not disturb the mirror's own 1abc.
    put("elsewhere/1abc.pdb", read_file(kExamples + "/two_chains.pdb"));
    // The same folder named in several ways, the outputs in new folders.
    for (std::string base : {"mirror", "mirror/", "./mirror", "$PWD/mirror", "mirror/ab/.."}) {
        SCOPED_TRACE(base);
        // Each spelling of the base starts without outputs, so the three files listed at the end
        // come from that spelling alone.
        std::filesystem::remove_all(dir / "out");
        // The shell expands $PWD in one of the bases. Two workers are no risk to the exact
        // comparison of the messages, since one input fails and the count follows it.
        RunResult r = sh(
            "\"$TALVEN_CLI\" -q -j 2 -d out --relative-to " + base +
            " mirror/ab/1abc.cif.gz mirror/ab/2abd.pdb ./mirror/cd/3bcd.cif.gz elsewhere/1abc.pdb");
        EXPECT_EQ(r.status, 2);
        // The message repeats the base as the program received it: mirror/ab/.. stays as written,
        // while $PWD/mirror shows as the expanded path, which is why the expected text picks
        // between the two.
        EXPECT_EQ(r.err,
                  "talven-cli: elsewhere/1abc.pdb: not written: it is not below "
                  "--relative-to " +
                      std::string(base == "$PWD/mirror" ? dir / "mirror" : base) +
                      " (give --relative-to a folder that holds every input, or convert "
                      "it in another batch)\n"
                      "3 written, 1 failed\n");
        EXPECT_EQ(files("out"),
                  (std::vector<std::string>{"ab/1abc.pdb", "ab/2abd.pdb", "cd/3bcd.pdb"}));
    }
    // A link into the mirror is below it too; the folder itself is no input.
    std::filesystem::create_directory_symlink(dir / "mirror/cd", dir / "cd_link");
    RunResult r = cli("-q -d out2 --relative-to mirror cd_link/3bcd.cif.gz");
    EXPECT_EQ(r.status, 0) << r.err;
    // The output goes by where the link leads, to cd, and not by the name cd_link used on the
    // command line.
    EXPECT_EQ(files("out2"), std::vector<std::string>{"cd/3bcd.pdb"});
    // Without it, the same names in two folders collide.
    r = cli("-q -d out3 mirror/ab/1abc.cif.gz mirror/cd/1abc.cif.gz");
    EXPECT_EQ(r.status, 2);
    r = cli("-q -d out3 --relative-to mirror mirror/ab/2abd.pdb mirror/cd/4bad.cif.gz");
    EXPECT_EQ(r.err,
              "talven-cli: mirror/cd/4bad.cif.gz: compressed data is corrupt\n"
              "1 written, 1 failed\n");
    // The same folder served the colliding pair before, so this exact list also shows that the
    // refused run left no 1abc.pdb behind, and that the corrupt input left no partial output.
    EXPECT_EQ(files("out3"), std::vector<std::string>{"ab/2abd.pdb"});
    // A --relative-to that is no folder stops the batch before it begins.
    r = cli("-d out4 --relative-to missing mirror/ab/2abd.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven-cli: missing: cannot open: No such file or directory\n");
    r = cli("-d out4 --relative-to mirror/ab/2abd.pdb mirror/ab/2abd.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "talven-cli: mirror/ab/2abd.pdb: --relative-to names a folder above the inputs; "
              "this is no folder\n");
    // Covers both runs above: a base that is missing and a base that is a file are each found out
    // before the output folder is made.
    EXPECT_FALSE(file_exists(dir / "out4"));
}

TEST_F(Batch, a_folder_that_cannot_be_made_fails_that_input) {
    put_mirror();
    put("out/ab", "a file where a folder would be\n");
    // Makes one output need a folder where a file stands, while the other output's folder can
    // still be made; the failure must stay with the first input.
    RunResult r = cli("-q -d out --relative-to mirror mirror/ab/2abd.pdb mirror/cd/3bcd.cif.gz");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "talven-cli: out/ab/2abd.pdb: cannot open: Not a directory\n"
              "1 written, 1 failed\n");
    // The entry ab is the blocking file itself, still there as a file after the run.
    EXPECT_EQ(files("out"), (std::vector<std::string>{"ab", "cd/3bcd.pdb"}));
}

TEST_F(Batch, update_passes_over_what_is_newer_and_redoes_what_is_not) {
    put_mirror();
    const std::string inputs =
        "mirror/ab/1abc.cif.gz mirror/ab/2abd.pdb mirror/cd/3bcd.cif.gz mirror/cd/4bad.cif.gz";
    // The leading "-q " is three characters long; a later step cuts it off with substr(3), so an
    // option put before it would break that step.
    const std::string run = "-q -d out --relative-to mirror --update " + inputs;
    RunResult r = cli(run);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "talven-cli: mirror/cd/4bad.cif.gz: compressed data is corrupt\n"
              "3 written, 1 failed, 0 up to date\n");
    // Every output newer than its input: nothing written; the failure again.
    for (const char* output : {"out/ab/2abd.pdb", "out/cd/3bcd.pdb"}) age(output, 100);
    // Text that no conversion would produce stands in for the output, so a rewrite is visible in
    // the content and not just in the counts.
    put("out/ab/1abc.pdb", "kept as it is\n");
    age("out/ab/1abc.pdb", 50);
    // Runs without -q, where a written file would get a line of its own. The exact text below
    // shows that inputs passed over get none and appear only in the count.
    r = cli(run.substr(3));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "talven-cli: mirror/cd/4bad.cif.gz: compressed data is corrupt\n"
              "0 written, 1 failed, 3 up to date\n");
    // The age of 50 seconds was enough to protect the file, so being newer than the input decides
    // and not what the output holds.
    EXPECT_EQ(read_file(dir / "out/ab/1abc.pdb"), "kept as it is\n");
    // An input made newer, an output removed, an output as old as its input
    // and an operator file newer than every output: each written again.
    age("mirror/ab/1abc.cif.gz", 60);
    // Three cases meet in the next run. 1abc has its input at 60 seconds against an output at 50,
    // so it is redone; 2abd has no output, so it is made; 3bcd has its output at 100 and is passed
    // over. With the corrupt input that gives 2 written, 1 failed, 1 up to date.
    std::filesystem::remove(dir / "out/ab/2abd.pdb");
    r = cli(run);
    EXPECT_EQ(r.err,
              "talven-cli: mirror/cd/4bad.cif.gz: compressed data is corrupt\n"
              "2 written, 1 failed, 1 up to date\n");
    EXPECT_NE(read_file(dir / "out/ab/1abc.pdb"), "kept as it is\n");
    put("ops.txt", read_file(kExamples + "/ops_rot.txt"));
    r = cli("-q --ops ops.txt --kind 1 -d out --relative-to mirror --update mirror/ab/2abd.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    // Moves the output past both its input and the operator file. The next run uses the same
    // operators and has to find it up to date.
    age("out/ab/2abd.pdb", 100);
    r = cli("--ops ops.txt --kind 1 -d out --relative-to mirror --update mirror/ab/2abd.pdb");
    EXPECT_EQ(r.err, "0 written, 0 failed, 1 up to date\n");
    // Without --update everything is written again, and the line is as it was.
    r = cli("-d out --relative-to mirror mirror/ab/2abd.pdb");
    // The output is still dated ahead of its input here, yet it is written. The count has no third
    // part without --update, and the line break before it shows that the file's own line precedes
    // it.
    EXPECT_TRUE(ends_with(r.err, "\n1 written, 0 failed\n")) << r.err;
}

// --format auto: each output PDB where the format holds it, else mmCIF,
// named so in the report, and either form up to date for --update.
TEST_F(Batch, format_auto_chooses_each_output_form) {
    // Fits the PDB format and so must come out as .pdb, next to an input that cannot.
    put("in/small.pdb", read_file(kExamples + "/two_chains.pdb"));
    // The chain is named L50, three characters, while a PDB atom record has one column for the
    // chain. That alone forces this one-atom structure into mmCIF.
    put("in/long.cif",
        "data_long\nloop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n"
        "_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.Cartn_x\n"
        "_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.auth_seq_id\n"
        "_atom_site.auth_asym_id\nATOM CA GLY A 1 2 3 1 L50\n");
    const std::string run = "-q --format auto -d out --report r.json in/small.pdb in/long.cif";
    RunResult r = cli(run);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files("out"), (std::vector<std::string>{"long.cif", "small.pdb"}));
    std::string report = read_file(dir / "r.json");
    for (const char* output : {"\"output\":\"out/small.pdb\",\"status\":\"written\"",
                               "\"output\":\"out/long.cif\",\"status\":\"written\""}) {
        EXPECT_NE(report.find(output), std::string::npos) << report;
    }
    // Dates both outputs ahead of their inputs, so the run with --update has to look for an
    // existing output under either ending.
    age("out/small.pdb", 100);
    age("out/long.cif", 100);
    r = cli(run + " --update");
    ASSERT_EQ(r.status, 0) << r.err;
    report = read_file(dir / "r.json");
    EXPECT_NE(report.find("\"output\":\"out/long.cif\",\"status\":\"up to date\""),
              std::string::npos)
        << report;

    // One file: OUTPUT names no form, or is standard output.
    for (const char* output : {"x.pdb", "x.cif", "x.mmcif", "x.ent", "x.gz"}) {
        SCOPED_TRACE(output);
        r = cli(std::string("--format auto in/small.pdb ") + output);
        EXPECT_EQ(r.status, 2);
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix and leaves the rest of the message, which may vary with the name, unchecked.
        EXPECT_EQ(r.err.rfind("talven-cli: --format auto adds .pdb or .cif to OUTPUT; ", 0), 0u)
            << r.err;
    }
    r = cli("--format auto --report - in/long.cif one");
    ASSERT_EQ(r.status, 0) << r.err;
    // OUTPUT was given as plain one; the ending is added to suit the structure, and the report and
    // the summary must both show the completed name.
    EXPECT_NE(r.out.find("\"output\":\"one.cif\""), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("; wrote one.cif\n"), std::string::npos) << r.err;
    // Standard output in the form the file would have, named by the report.
    for (const char* input : {"small.pdb", "long.cif"}) {
        SCOPED_TRACE(input);
        // The expected form follows from the two inputs made above: small.pdb stays PDB and
        // long.cif stays mmCIF.
        const std::string form = std::string(input).ends_with(".pdb") ? "pdb" : "cif";
        r = cli(std::string("-q --format auto in/") + input + " file");
        ASSERT_EQ(r.status, 0) << r.err;
        // The report goes to a file here because the structure itself takes standard output, and
        // the two may not share it.
        r = cli(std::string("-q --format auto --report r.json in/") + input + " -");
        ASSERT_EQ(r.status, 0) << r.err;
        // The file written just before serves as the reference, byte for byte. If the wrong form
        // had been chosen for it, this name would not exist.
        EXPECT_EQ(r.out, read_file(dir / ("file." + form)));
        report = read_file(dir / "r.json");
        EXPECT_NE(report.find("\"output\":\"-\",\"status\":\"written\""), std::string::npos)
            << report;
        // An output of - has no ending to tell the form by, so the report's format field has to
        // carry it.
        EXPECT_NE(report.find("\"format\":\"" + form + "\""), std::string::npos) << report;
    }
}

TEST_F(Batch, shards_partition_the_inputs) {
    std::string list;
    const std::string pdb = read_file(kExamples + "/two_chains.pdb");
    // Spreads 40 inputs over seven folders, 0x to 6x; for instance k = 9 becomes mirror/2x/9.pdb.
    // With the colliding input added below the list has 41 entries.
    for (int k = 0; k < 40; ++k) {
        const std::string name =
            "mirror/" + std::to_string(k % 7) + "x/" + std::to_string(k) + ".pdb";
        put(name, pdb);
        list += name + "\n";
    }
    // Two inputs with one output: in one part together, refused there.
    put("mirror/0x/0.cif.gz", read_file(kExamples + "/two_chains.cif.gz"));
    list += "mirror/0x/0.cif.gz\n";
    put("list.txt", list);
    for (int n : {1, 3, 8}) {
        SCOPED_TRACE(n);
        // A multiset keeps an output made by two parts as two entries, which a set would hide.
        std::multiset<std::string> all;
        size_t refusals = 0;
        for (int k = 1; k <= n; ++k) {
            const std::string out = "out" + std::to_string(n) + "_" + std::to_string(k);
            RunResult r =
                cli("-q -j 2 -d " + out + " --relative-to mirror --files-from list.txt --shard " +
                    std::to_string(k) + "/" + std::to_string(n));
            for (const std::string& line : lines_of(r.err)) {
                // The comparison counts as 0 or 1. Each input of the colliding pair is refused on
                // a line of its own, so all parts together must give 2, which they can only do if
                // both land in the same part.
                refusals += line.find("would both be written to") != std::string::npos;
            }
            std::vector<std::string> part = files(out);
            all.insert(part.begin(), part.end());
            // The same part again: the same inputs.
            RunResult again = cli("-q -d " + out +
                                  "b --relative-to mirror --files-from list.txt "
                                  "--shard " +
                                  std::to_string(k) + "/" + std::to_string(n));
            // The second run leaves out -j 2, so the choice of inputs may not depend on the number
            // of workers.
            EXPECT_EQ(files(out + "b"), part);
            std::string expected = r.err;
            // Rewrites the first run's messages to name the second folder, for example out3_1/ to
            // out3_1b/. The loop ends because the replaced text no longer matches the search,
            // which wants the slash right after the old name.
            for (size_t at = 0; (at = expected.find(out + "/", at)) != std::string::npos;) {
                expected.replace(at, out.size(), out + "b");
            }
            // Lines are compared as sorted lists, since workers running side by side may finish in
            // another order from run to run.
            std::vector<std::string> got = lines_of(again.err), want = lines_of(expected);
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
        }
        EXPECT_EQ(refusals, 2u);
        EXPECT_EQ(all.size(), 39u);  // every output once, the two colliding inputs refused
        // Equal sizes mean that no output name occurs twice, so no input went to two parts. With
        // the total of 39, which is 41 less the two refused, none was lost either.
        EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
        EXPECT_EQ(all.count("0x/0.pdb"), 0u);
    }
}

// Each line a JSON object, checked by Python's parser: names of any bytes
// read back to their bytes; the numbers those of the summary line.
TEST_F(Batch, report_lines_are_json) {
    put_mirror();
    // Mixes what JSON must escape, a quote, a backslash and two control bytes, with 0xff, which is
    // never valid UTF-8, the valid pair c3 a9, and ed a0 80, which would encode a surrogate and
    // therefore counts as three stray bytes.
    const std::string odd = "mirror/ab/odd \"q\" \\ \x01\t\xff\xc3\xa9\xed\xa0\x80.pdb";
    put(odd, read_file(kExamples + "/two_chains.pdb"));
    put("list.txt", "mirror/ab/1abc.cif.gz\nmirror/cd/4bad.cif.gz\n" + odd + "\n");
    put("check.py",
        "import json, sys\n"
        "for line in sorted(open(sys.argv[1], 'rb')):\n"
        "    assert line.endswith(b'\\n') and line.count(b'\\n') == 1\n"
        "    row = json.loads(line.decode('utf-8'))\n"
        "    name = lambda key: row[key].encode('utf-8', 'surrogateescape')\n"
        "    numbers = [row[k] for k in ('atom_records', 'kept', 'atoms', 'models', 'chains',\n"
        "                                'segments', 'copies')]\n"
        "    print(name('input'), name('output'), row['status'], row['kind'], numbers,\n"
        "          row['warnings'])\n"
        "    print(' ', row['message'])\n");
    RunResult r =
        cli("-q -j 2 -d out --relative-to mirror --update --report r.json "
            "--files-from list.txt");
    EXPECT_EQ(r.status, 2);
    RunResult check = sh("python3 check.py r.json");
    ASSERT_EQ(check.status, 0) << check.err;
    // The numbers agree with the message beside them: 30 records less 4 alternates leave 26, and
    // one copy makes 26 atoms. The failed input has null for all seven. The name fields give back
    // the exact bytes, while the message spells unusual bytes out as text such as \x09.
    EXPECT_EQ(
        check.out,
        "b'mirror/ab/1abc.cif.gz' b'out/ab/1abc.pdb' written None [30, 26, 26, 1, 3, 4, 1] []\n"
        "  mirror/ab/1abc.cif.gz: 30 atom records read, 26 kept, 4 left out (other "
        "alternate positions); 26 atoms of 3 chains in 4 segments, 1 copy; wrote "
        "out/ab/1abc.pdb\n"
        "b'mirror/ab/odd \"q\" \\\\ \\x01\\t\\xff\\xc3\\xa9\\xed\\xa0\\x80.pdb' "
        "b'out/ab/odd \"q\" \\\\ \\x01\\t\\xff\\xc3\\xa9\\xed\\xa0\\x80.pdb' written None "
        "[30, 26, 26, 1, 3, 4, 1] []\n"
        "  mirror/ab/odd \"q\" \\ \\x01\\x09\\xff\\xc3\\xa9\\xed\\xa0\\x80.pdb: 30 atom records "
        "read, 26 kept, 4 left out (other alternate positions); 26 atoms of 3 chains in 4 "
        "segments, 1 copy; wrote out/ab/odd \"q\" \\ \\x01\\x09\\xff\\xc3\\xa9\\xed\\xa0\\x80.pdb\n"
        "b'mirror/cd/4bad.cif.gz' b'out/cd/4bad.pdb' failed damaged input "
        "[None, None, None, None, None, None, None] []\n"
        "  mirror/cd/4bad.cif.gz: compressed data is corrupt\n");
    // Control bytes as \u00XX; a byte of no UTF-8 character as \udcXX.
    EXPECT_NE(
        read_file(dir / "r.json")
            .find("odd \\\"q\\\" \\\\ \\u0001\\u0009\\udcff\xc3\xa9\\udced\\udca0\\udc80.pdb"),
        std::string::npos);

    // Again, on standard output: what is up to date says so; warnings listed.
    put("ops.txt", "2\n2 0 0\n0 2 0\n0 0 2\n1 0 0\n0 1 0\n0 0 1\n");
    age("out/ab/1abc.pdb", 100);
    r = cli("-q -d out --relative-to mirror --update --report - mirror/ab/1abc.cif.gz");
    EXPECT_EQ(r.status, 0);
    // Nothing is converted for an output that is up to date, so the counts, the format and the
    // copy list are null, while the keys stay the same as for a written file.
    EXPECT_EQ(r.out,
              "{\"input\":\"mirror/ab/1abc.cif.gz\",\"output\":\"out/ab/1abc.pdb\",\"status\":"
              "\"up to date\",\"message\":\"out/ab/1abc.pdb is newer than mirror/ab/1abc.cif.gz\","
              "\"kind\":null,\"warnings\":[],\"atom_records\":null,\"kept\":null,\"atoms\":null,"
              "\"models\":null,"
              "\"chains\":null,\"segments\":null,\"copies\":null,\"format\":null,"
              "\"copy_list\":null}\n");
    r = cli("-q --ops ops.txt --kind 1 --report - mirror/ab/2abd.pdb one.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    // Two operators double the 26 atoms to 52 and the 4 segments to 8, while the chains stay 3.
    // Segment names join the chain to a number that runs on across the copies: A1, B2, 93, 94,
    // then A5, B6, 97, 98. Only the first operator, which scales by 2, draws a warning; the second
    // is the identity.
    EXPECT_EQ(r.out,
              "{\"input\":\"mirror/ab/2abd.pdb\",\"output\":\"one.pdb\",\"status\":\"written\","
              "\"message\":\"mirror/ab/2abd.pdb: 30 atom records read, 26 kept, 4 left out (other "
              "alternate positions); 52 atoms of 3 chains in 8 segments, 2 copies; wrote "
              "one.pdb\",\"kind\":null,\"warnings\":[\"warning: ops.txt: operator 1 is not a "
              "rotation: it would "
              "scale or shear the structure; it is applied as it stands\"],\"atom_records\":30,"
              "\"kept\":26,\"atoms\":52,\"models\":1,\"chains\":3,\"segments\":8,\"copies\":2,"
              "\"format\":\"pdb\",\"copy_list\":[{\"made_by\":\"operator 1\",\"atoms\":26,"
              "\"segments\":[{\"id\":\"A1\",\"chain\":\"A\",\"atoms\":12},{\"id\":\"B2\","
              "\"chain\":\"B\",\"atoms\":8},{\"id\":\"93\",\"chain\":\"9\",\"atoms\":4},"
              "{\"id\":\"94\",\"chain\":\"9\",\"atoms\":2}]},{\"made_by\":\"operator 2\","
              "\"atoms\":26,\"segments\":[{\"id\":\"A5\",\"chain\":\"A\",\"atoms\":12},"
              "{\"id\":\"B6\",\"chain\":\"B\",\"atoms\":8},{\"id\":\"97\",\"chain\":\"9\","
              "\"atoms\":4},{\"id\":\"98\",\"chain\":\"9\",\"atoms\":2}]}]}\n");
    // A report that cannot be opened stops the run before anything is written.
    r = cli("-d out2 --report nowhere/r.json mirror/ab/2abd.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven-cli: nowhere/r.json: cannot open: No such file or directory\n");
    // The conversion itself would have succeeded, so the missing folder shows that the report is
    // opened first.
    EXPECT_FALSE(file_exists(dir / "out2"));
}

TEST_F(Cli, batch_writes_the_good_files_and_names_the_bad_one) {
    copy_in(kExamples + "/two_chains.pdb", "a.pdb");
    copy_in(kExamples + "/two_chains.cif.gz", "b.cif.gz");
    put("c.ent", mixed_uncut());
    put("bad.pdb.gz", kCorruptGzip);
    copy_in(kExamples + "/ops_rot.txt", "ops.txt");
    // Pairs each good input with its expected output name: .cif.gz and .ent both give way to .pdb.
    const char* good[][2] = {{"a.pdb", "a.pdb"}, {"b.cif.gz", "b.pdb"}, {"c.ent", "c.pdb"}};
    // The second set of options changes what is written, so the comparison with single runs covers
    // more than the defaults.
    for (std::string options : {"", "--classic --ops ops.txt --kind 1 "}) {
        SCOPED_TRACE(options);
        std::filesystem::remove_all(dir / "out");
        RunResult r = cli(options + "-j 2 -d out a.pdb bad.pdb.gz b.cif.gz c.ent");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> lines = lines_of(r.err);
        ASSERT_EQ(lines.size(), 5u) << r.err;  // three summaries, one failure, the count
        EXPECT_EQ(lines.back(), "3 written, 1 failed");
        // Two workers may finish in any order, so the failure is counted wherever it stands; only
        // the final count has a fixed place.
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "talven-cli: bad.pdb.gz: compressed data is corrupt"),
                  1)
            << r.err;
        EXPECT_EQ(entries("out"), (std::vector<std::string>{"a.pdb", "b.pdb", "c.pdb"}));
        for (const auto& names : good) {
            const std::string input = names[0], output = names[1];
            SCOPED_TRACE(input);
            auto summary_line = [&](const std::string& line) {
                return starts_with(line, "talven-cli: " + input + ": ") &&
                       ends_with(line, "; wrote out/" + output);
            };
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), summary_line), 1) << r.err;
            // Converts the same input alone with the same options. The batch's file must match it
            // byte for byte, so neither the other inputs nor the corrupt one may affect it.
            RunResult single = cli("-q " + options + input + " single.pdb");
            ASSERT_EQ(single.status, 0) << single.err;
            EXPECT_EQ(file("out/" + output), file("single.pdb"));
        }
    }
}

TEST_F(Cli, quiet_batch_reports_only_failures) {
    copy_in(kExamples + "/two_chains.pdb", "a.pdb");
    put("c.pdb", mixed_uncut());
    put("bad.pdb.gz", kCorruptGzip);
    RunResult r = cli("-q -j 2 -d out a.pdb c.pdb");
    EXPECT_EQ(r.status, 0);
    // With nothing failed, -q drops even the count; the next run shows that one failure brings it
    // back.
    EXPECT_EQ(r.err, "");
    r = cli("-q -j 2 -d out2 a.pdb bad.pdb.gz");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven-cli: bad.pdb.gz: compressed data is corrupt\n1 written, 1 failed\n");
}

TEST_F(Cli, batch_output_names) {
    std::filesystem::create_directories(dir / "x");
    std::filesystem::create_directories(dir / "y");
    const std::string pdb = read_file(kExamples + "/two_chains.pdb");
    // Every name gets plain PDB text at first, even those ending in .cif or .gz. The seven that
    // are written show that the content, not the name, decides how a file is read.
    for (const char* name : {"x/two.pdb", "y/two.cif.gz", "a.pdb", "b.ent.gz", "c.cif",
                             "d.mmcif.gz", "e.gz", "f.txt", "g.pdb.pdb"}) {
        put(name, pdb);
    }
    // Replaces the text put under this name above, so the colliding pair really is one structure
    // in two forms.
    copy_in(kExamples + "/two_chains.cif.gz", "y/two.cif.gz");
    RunResult r =
        cli("-q -j 1 -d out x/two.pdb a.pdb b.ent.gz c.cif d.mmcif.gz e.gz f.txt g.pdb.pdb "
            "y/two.cif.gz");
    EXPECT_EQ(r.status, 2);
    // Both inputs of the pair are refused, each under its own name, instead of the later one
    // replacing the earlier. One worker keeps the lines in the order of the inputs.
    EXPECT_EQ(r.err,
              "talven-cli: x/two.pdb: not written: x/two.pdb and y/two.cif.gz would both be "
              "written to out/two.pdb (one structure in two forms?); give the batch one of them, "
              "or convert the others apart, each with an OUTPUT of its own\n"
              "talven-cli: y/two.cif.gz: not written: x/two.pdb and y/two.cif.gz would both be "
              "written to out/two.pdb (one structure in two forms?); give the batch one of them, "
              "or convert the others apart, each with an OUTPUT of its own\n"
              "7 written, 2 failed\n");
    // A known ending is replaced, with .gz taken off first, so b.ent.gz gives b.pdb and e.gz gives
    // e.pdb. An unknown one is kept, as in f.txt.pdb, and just the last ending goes, so g.pdb.pdb
    // keeps its name.
    EXPECT_EQ(entries("out"), (std::vector<std::string>{"a.pdb", "b.pdb", "c.pdb", "d.pdb", "e.pdb",
                                                        "f.txt.pdb", "g.pdb.pdb"}));
}

// Every failing file gives its descriptors back: a long batch of failures
// under a small descriptor limit still converts the good file at its end.
TEST_F(Cli, failing_files_of_a_batch_close_what_they_opened) {
    std::string inputs;
    // Each round adds two failures that end differently, one in decompression and one in reading a
    // folder. The 120 failing inputs are three times the limit of 40, so losing a descriptor on
    // either kind would use them up before the good file.
    for (int n = 0; n < 60; ++n) {
        put("bad" + std::to_string(n) + ".pdb.gz", kCorruptGzip);
        std::filesystem::create_directories(dir / ("dir" + std::to_string(n) + ".pdb"));
        inputs += " bad" + std::to_string(n) + ".pdb.gz dir" + std::to_string(n) + ".pdb";
    }
    copy_in(kExamples + "/two_chains.pdb", "good.pdb");
    copy_in(kExamples + "/ops_rot.txt", "ops.txt");
    // The limit is set in the shell and inherited through exec, which also makes the status that
    // of the program.
    RunResult r = sh("ulimit -n 40 && exec \"$TALVEN_CLI\" -q -j 1 --ops ops.txt --kind 1 -d out" +
                     inputs + " good.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("Too many open files"), std::string::npos) << r.err;
    EXPECT_TRUE(ends_with(r.err, "1 written, 120 failed\n")) << r.err;
    EXPECT_EQ(entries("out"), std::vector<std::string>{"good.pdb"});
}

}  // namespace

// Under an address-space limit that holds one conversion but not four at
// once, a batch of four still writes every output: workers that cannot
// start or cannot get storage leave their inputs to fewer at a time.
TEST_F(Cli, batch_under_a_memory_limit_runs_fewer_at_once) {
#ifdef TALVEN_SANITIZED
    // Skipping returns from the test, so nothing below runs in such a build.
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limit";
#endif
    for (const char* name : {"a.pdb", "b.pdb", "c.pdb", "d.pdb"}) {
        copy_in(kExamples + "/two_chains.pdb", name);
    }
    // The limit is in units of 1024 bytes, so 30000 is a little over 29 MiB for the whole process,
    // with all its threads.
    RunResult r =
        sh("ulimit -v 30000 && exec \"$TALVEN_CLI\" -q -d out -j 4 a.pdb b.pdb c.pdb d.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    // Falling back to fewer workers is no failure, so under -q it must leave no message.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(entries("out"), (std::vector<std::string>{"a.pdb", "b.pdb", "c.pdb", "d.pdb"}));
    // The four inputs are copies of one file, so one output can serve as the reference for the
    // others.
    const std::string expected = file("out/a.pdb");
    for (const char* name : {"out/b.pdb", "out/c.pdb", "out/d.pdb"})
        EXPECT_EQ(file(name), expected);
}

namespace {

// A mirror updated by rsync -a from a staging copy whose times are older
// than the outputs: the entries it changed are written again.
TEST_F(Batch, update_rewrites_what_a_mirror_update_changed_with_older_times) {
    // A missing tool skips the test rather than failing it, as it says nothing about the program.
    if (sh("command -v rsync").status != 0) GTEST_SKIP() << "rsync is missing (Debian rsync)";
    put("staging/ab/1abc.pdb", read_file(kExamples + "/two_chains.pdb"));
    put("staging/ab/2abd.pdb", read_file(kExamples + "/two_chains.pdb"));
    age("staging/ab/1abc.pdb", -1000);
    age("staging/ab/2abd.pdb", -1000);
    // The -a option carries the modification times over, so the mirror's files are also dated 1000
    // seconds back. The slash after staging copies its contents and not the folder itself.
    ASSERT_EQ(sh("rsync -a staging/ mirror/").status, 0);
    const std::string run =
        "-d out --relative-to mirror --update mirror/ab/1abc.pdb mirror/ab/2abd.pdb";
    RunResult r = cli("-q " + run);
    ASSERT_EQ(r.status, 0) << r.err;
    // The archive's new content for one entry, with a time older than the
    // outputs'; the outputs made after the inputs' last change otherwise.
    put("staging/ab/1abc.pdb", read_file(kData + "/one_atom.pdb"));
    // By modification times alone 1abc would pass as up to date, 500 seconds back against 100 for
    // its output. It must be rewritten all the same, so the time the mirror's file was last
    // changed on disk has to count too; rsync cannot set that one back. 2abd is not copied again,
    // and its output is dated ahead.
    age("staging/ab/1abc.pdb", -500);
    age("out/ab/1abc.pdb", -100);
    age("out/ab/2abd.pdb", 100);
    ASSERT_EQ(sh("rsync -a staging/ mirror/").status, 0);
    r = cli(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ends_with(r.err, "wrote out/ab/1abc.pdb\n1 written, 0 failed, 1 up to date\n"))
        << r.err;
    // Converts the new content on its own, so the comparison shows that the rewritten output holds
    // it and not the old structure.
    RunResult fresh = cli("-q mirror/ab/1abc.pdb -");
    EXPECT_EQ(file("out/ab/1abc.pdb"), fresh.out);
}

// --prune lists, and --prune=remove removes, the outputs whose input left
// the mirror: only files with the batch's ending that open as its outputs
// do, never the user's own; a folder left empty goes, the batch's stays.
TEST_F(Batch, prune_lists_and_removes_outputs_whose_input_is_gone) {
    put_mirror();
    put("mirror/ef/5xyz.pdb", read_file(kExamples + "/two_chains.pdb"));
    RunResult r =
        cli("-q -d out --relative-to mirror mirror/ab/1abc.cif.gz mirror/ab/2abd.pdb "
            "mirror/cd/3bcd.cif.gz mirror/ef/5xyz.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    // These two leave the mirror after their outputs were made. The output of 1abc has a neighbour
    // that stays, while 5xyz was alone in its folder.
    std::filesystem::remove(dir / "mirror/ab/1abc.cif.gz");
    std::filesystem::remove(dir / "mirror/ef/5xyz.pdb");
    put("out/ab/notes.pdb", "my notes on 1abc\n");                    // no output of talven-cli
    put("out/ab/gone.txt", "ATOM  \n");                               // not the batch's ending
    put("out/ab/.1abc.pdb.tmp", read_file(dir / "out/ab/2abd.pdb"));  // a run's temporary file
    // The link leads to a real output and has the right ending, but no input is named link. It
    // must be neither listed nor removed.
    std::filesystem::create_symlink("2abd.pdb", dir / "out/ab/link.pdb");
    // Taken after the extra files are in place, to show that listing alone changes nothing below
    // out.
    const std::vector<std::string> before = files("out");

    r = cli("-d out --relative-to mirror --prune");
    EXPECT_EQ(r.status, 0) << r.err;
    // The paths go to standard output, one to a line, and the count to standard error, so the list
    // can be piped on without it.
    EXPECT_EQ(r.out, "out/ab/1abc.pdb\nout/ef/5xyz.pdb\n");
    EXPECT_EQ(r.err, "2 outputs whose input is gone\n");
    EXPECT_EQ(files("out"), before);
    // One shard of two lists only its own.
    RunResult first = cli("-q -d out --relative-to mirror --prune --shard 1/2");
    RunResult second = cli("-q -d out --relative-to mirror --prune --shard 2/2");
    // Which part holds which path is left open, so only the lengths are added up: together the two
    // parts must print as much as the full list.
    EXPECT_EQ(first.out.size() + second.out.size(), r.out.size()) << first.out << second.out;

    r = cli("-d out --relative-to mirror --prune=remove");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "out/ab/1abc.pdb\nout/ef/5xyz.pdb\n");
    EXPECT_EQ(r.err, "2 outputs whose input is gone, removed\n");
    EXPECT_EQ(files("out"),
              (std::vector<std::string>{"ab/.1abc.pdb.tmp", "ab/2abd.pdb", "ab/gone.txt",
                                        "ab/link.pdb", "ab/notes.pdb", "cd/3bcd.pdb"}));
    EXPECT_FALSE(file_exists(dir / "out/ef"));
    // Checks the link itself, where file_exists() could be answered by its target.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "out/ab/link.pdb"));
    // Nothing left to prune; a batch and its pruning in one run.
    r = cli("-d out --relative-to mirror --update --prune=remove mirror/cd/3bcd.cif.gz");
    EXPECT_EQ(r.status, 0) << r.err;
    // The removed paths would be printed here, so an empty text confirms that the pass after the
    // batch found none.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ends_with(r.err, "0 outputs whose input is gone, removed\n")) << r.err;

    // A mirror that holds none of the outputs' inputs (not mounted?) loses
    // them none; a missing one is refused.
    std::filesystem::create_directory(dir / "empty");
    r = cli("-d out --relative-to empty --prune=remove");
    // An empty base would otherwise make every output look abandoned, and remove would delete them
    // all; the run is refused instead.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("talven-cli: empty: not one output below out has its input here", 0), 0u)
        << r.err;
    // The refusal has to come before any removal, so an output from the first batch must still be
    // there.
    EXPECT_TRUE(file_exists(dir / "out/cd/3bcd.pdb"));
    r = cli("-d out --relative-to nowhere --prune=remove");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven-cli: nowhere: cannot open: No such file or directory\n");

    struct Usage {
        const char* options;
        const char* error;
    };
    // Covers pruning without a base, without a batch, with an unknown mode, and with a report that
    // would share standard output with the list.
    const Usage usages[] = {
        {"-d out --prune", "--prune finds the inputs of a mirror's outputs below --relative-to"},
        {"--prune x.pdb y.pdb", "--prune works on a batch: give -d DIR"},
        {"-d out --relative-to mirror --prune=all", "--prune: all not in {list,remove}"},
        {"-d out --relative-to mirror --prune --report -", "--prune lists on standard output"},
    };
    for (const Usage& usage : usages) {
        SCOPED_TRACE(usage.options);
        r = cli(usage.options);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(usage.error), std::string::npos) << r.err;
    }
}

// Each failure of the report has a kind to filter on beside its message.
TEST_F(Batch, report_gives_each_failure_a_kind) {
    put_mirror();
    // Readable text without a single atom record, which has to be told apart from damaged data.
    put("in/none.pdb", "REMARK nothing here\n");
    // The chain name AB is one character too long for a PDB record, so the structure reads well
    // but fails once --format pdb is demanded.
    put("in/long.cif",
        "data_long\nloop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n"
        "_atom_site.label_comp_id\n_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n"
        "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
        "ATOM CA ALA AB 1 1.0 2.0 3.0\n");
    // Shares its file name with the next input. Without --relative-to both would become
    // out/1abc.pdb, and each gets its own failed line.
    put("in/a/1abc.pdb", read_file(kExamples + "/two_chains.pdb"));
    put("in/b/1abc.pdb", read_file(kExamples + "/two_chains.pdb"));
    put("kinds.py",
        "import json, sys\n"
        "for line in open(sys.argv[1]):\n"
        "    row = json.loads(line)\n"
        "    print(row['input'], row['status'], row['kind'])\n");
    struct Case {
        const char* run;
        const char* kinds;
    };
    // The first case puts three kinds of failure and one success into a single batch, so a kind
    // must belong to its own input. A written file has null there, which Python prints as None.
    const Case cases[] = {
        {"-d out mirror/cd/4bad.cif.gz in/none.pdb in/missing.pdb mirror/ab/2abd.pdb",
         "mirror/cd/4bad.cif.gz failed damaged input\n"
         "in/none.pdb failed not a structure file\n"
         "in/missing.pdb failed system\n"
         "mirror/ab/2abd.pdb written None\n"},
        {"-d out --format pdb in/long.cif", "in/long.cif failed cannot hold\n"},
        {"-d out --assembly 1 mirror/ab/2abd.pdb", "mirror/ab/2abd.pdb failed usage\n"},
        {"-d out in/a/1abc.pdb in/b/1abc.pdb",
         "in/a/1abc.pdb failed usage\nin/b/1abc.pdb failed usage\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        // One worker keeps the report in the order of the inputs, because the script does not
        // sort. The report's name is the same in each case, so a run has to replace the earlier
        // one for the exact comparison to hold.
        RunResult r = cli(std::string("-q -j 1 --report r.json ") + c.run);
        RunResult kinds = sh("python3 kinds.py r.json");
        ASSERT_EQ(kinds.status, 0) << kinds.err;
        // The messages on standard error are shown only when the kinds differ, to tell what the
        // program had to say.
        EXPECT_EQ(kinds.out, c.kinds) << r.err;
    }
    // One input's report, as a batch's.
    RunResult r = cli("-q --report - in/none.pdb x.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find(",\"kind\":\"not a structure file\","), std::string::npos) << r.out;
}

}  // namespace
