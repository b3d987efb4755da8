// The one failure report: its line, and the kinds that code acts on.
#include "base/fail.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Runs the function and hands back a copy of the failure it throws. If it returns normally,
// ADD_FAILURE marks the test as failed without stopping it, and the empty RunFailure lets the
// caller's checks go on.
RunFailure caught(void (*fails)()) {
    try {
        fails();
    } catch (const RunFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return {};
}

TEST(FailureReport, NamesTheFileTheLineAndTheCause) {
    struct Case {
        void (*fails)();
        int status;
        const char* report;
    };
    // Beyond the plain joining of program, file, line and cause, two cases matter: a line end
    // inside a file name is written as \x0a, which keeps the report on one line, and a refused
    // allocation names no file but adds a second line and has its own status.
    const Case cases[] = {
        {[] { fail_run("in.pdb", "cannot open: No such file"); }, kExitFailed,
         "talven: in.pdb: cannot open: No such file\n"},
        {[] { fail_at_line("in.pdb", 12, "the x coordinate is not a number"); }, kExitFailed,
         "talven: in.pdb: line 12: the x coordinate is not a number\n"},
        {[] { fail_at_line("a\nb", 3, "x"); }, kExitFailed, "talven: a\\x0ab: line 3: x\n"},
        {[] { fail_alloc("needs 80 GB"); }, kExitMemoryRefused,
         "talven: needs 80 GB\nAllocation would exceed memory limit\n"},
    };
    for (const Case& c : cases) {
        RunFailure failure = caught(c.fails);
        EXPECT_EQ(failure.status, c.status) << c.report;
        EXPECT_EQ(failure_report("talven", failure), c.report);
    }
}

TEST(FailureKind, AClosedPipeOnStandardOutputIsToldByItsKindNotItsWords) {
    // Target and error number both count: ENOSPC on standard output and EPIPE on a named file are
    // ordinary failures.
    EXPECT_TRUE(reader_has_gone(caught([] { fail_write("standard output", EPIPE); })));
    EXPECT_FALSE(reader_has_gone(caught([] { fail_write("standard output", ENOSPC); })));
    EXPECT_FALSE(reader_has_gone(caught([] { fail_write("out.pdb", EPIPE); })));
    // The same words from another cause are not the pipe's.
    EXPECT_FALSE(reader_has_gone(caught([] { fail_run("standard output", cannot_write(EPIPE)); })));
}

}  // namespace
