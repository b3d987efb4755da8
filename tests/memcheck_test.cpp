// A plain and a symmetry run of the built talven under valgrind memcheck:
// no invalid access, and all storage given back at the end of the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/test_support.hpp"

namespace {

void expect_clean_run(const std::string& answers) {
    TempDir dir;
    write_file(dir / "example1.pdb", test_data("example1.pdb"));
    write_file(dir / "ops.txt", test_data("example2_ops.txt"));
    RunResult r = run_shell(dir.path, answers,
                            "exec valgrind -q --error-exitcode=99 --leak-check=full "
                            "--show-leak-kinds=all --errors-for-leak-kinds=all \"$TALVEN\"");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace

TEST(memcheck, plain_and_symmetry_runs) {
#ifdef TALVEN_SANITIZED
    GTEST_SKIP() << "valgrind cannot run a sanitized build";
#endif
    if (std::system("valgrind --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    expect_clean_run("example1.pdb\nout.pdb\n2\n");
    expect_clean_run("example1.pdb\nout.pdb\n1\nops.txt\n1\n");
}
