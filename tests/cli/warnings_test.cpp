// The warnings of a run that writes its output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace {

// Runs one-atom inputs through operators that draw warnings and compares all of standard error, so
// the wording, the order and the summary after the warnings are all fixed. A warning never changes
// the outcome here: every case ends with status 0 and an output file.
TEST_F(Cli, warnings) {
    copy_in(kData + "/one_atom.pdb", "one.pdb");
    copy_in(kExamples + "/ops_rot_trn.txt", "ops_rot_trn.txt");
    // Operator 1 scales, operator 2 mirrors.
    put("scaled.txt", "2\n2 0 0\n0 2 0\n0 0 2\n1 0 0\n0 1 0\n0 0 -1\n");
    put("mirror.pdb", kMirrorAssembly);
    // Both inputs hold a single atom, so their summaries share this beginning.
    const std::string one = "1 atom record read, 1 kept, 0 left out (other alternate positions); ";
    struct Case {
        const char* arguments;
        std::string err;
    };
    // The first two cases differ only in the kind: the values that kind 1 ignores with a warning
    // pass without one under kind 2. Extra values are counted in one line for the whole file,
    // while scaled.txt gets a line per operator, numbered from 1. The last case repeats that run
    // with -q, which silences the warnings and the summary alike.
    const Case cases[] = {
        {"--ops ops_rot_trn.txt --kind 1 one.pdb out.pdb",
         "talven-cli: warning: ops_rot_trn.txt: 3 operators have rows with more values than "
         "kind 1 reads; they are ignored\n" +
             summary("one.pdb", one + "3 atoms of 1 chain in 3 segments, 3 copies", "out.pdb")},
        {"--ops ops_rot_trn.txt --kind 2 one.pdb out.pdb",
         summary("one.pdb", one + "3 atoms of 1 chain in 3 segments, 3 copies", "out.pdb")},
        {"--ops scaled.txt --kind 1 one.pdb out.pdb",
         "talven-cli: warning: scaled.txt: operator 1 is not a rotation: it would scale or shear "
         "the structure; it is applied as it stands\n"
         "talven-cli: warning: scaled.txt: operator 2 makes a mirror image (determinant -1); it "
         "is applied as it stands\n" +
             summary("one.pdb", one + "2 atoms of 1 chain in 2 segments, 2 copies", "out.pdb")},
        {"--assembly 1 mirror.pdb out.pdb",
         "talven-cli: warning: mirror.pdb: assembly 1, operator 2 makes a mirror image "
         "(determinant -1); it is applied as it stands\n" +
             summary("mirror.pdb",
                     one + "2 atoms of 1 chain (assembly 1 takes every chain) in 2 segments, "
                           "2 copies",
                     "out.pdb")},
        {"-q --ops scaled.txt --kind 1 one.pdb out.pdb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Removed first, so that the file found below was written by this run; removing a missing
        // file is no error.
        std::filesystem::remove(dir / "out.pdb");
        RunResult r = cli(c.arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(file_exists(dir / "out.pdb"));
    }
}

}  // namespace
