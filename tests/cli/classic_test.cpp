// talven-cli --classic writes what the talven dialogue writes, byte for
// byte.
#include <gtest/gtest.h>

#include "tests/cli/cli_support.hpp"

namespace {

TEST_F(Cli, classic_output_is_the_dialogue_output_for_project_files) {
    // Both programs run in the test's own folder, so generated.pdb goes by its bare name; the
    // other inputs are named by paths under the source folder.
    put("generated.pdb", generated_structure());
    for (const std::string& input :
         {kExamples + "/two_chains.pdb", kExamples + "/two_chains.cif.gz", kData + "/example1.pdb",
          kData + "/example2.pdb", kData + "/mixed.pdb", kData + "/one_atom.pdb",
          std::string("generated.pdb")}) {
        expect_classic_as_dialogue(input);
    }
}

TEST_F(Cli, classic_output_is_the_dialogue_output_for_archive_entries) {
    // The entries belong to a package outside the project, so a machine without that folder skips
    // the test.
    if (!file_exists(kArchive)) GTEST_SKIP() << kArchive << " is missing";
    for (const char* name : {"1A8O.pdb.gz", "2BEG.pdb.gz", "1LCD.cif.gz", "1LCD.pdb.gz"}) {
        expect_classic_as_dialogue(kArchive + "/" + name);
    }
}

}  // namespace
