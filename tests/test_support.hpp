// Helpers shared by the tests: temporary folders, whole files, and runs of
// the built talven.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/fail.hpp"
#include "load/loader.hpp"

// A fresh folder, removed with everything in it at the end of the test.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// The names in `folder`, sorted: what a run left there.
std::vector<std::string> folder_entries(const std::string& folder);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    long peak_kb = 0;  // peak resident memory of the program the command ran
};

// Runs `command` with /bin/sh in `dir`, the answers on standard input and
// $TALVEN naming the built program; standard output and error are captured
// unless the command sends them elsewhere.
RunResult run_shell(const std::string& dir, const std::string& answers,
                    const std::string& command = "exec \"$TALVEN\"");

// The terminal lines of a run, in the order the dialogue writes them.
std::string dialogue_plain();
std::string dialogue_symmetry();

// `bytes` as a file named in.pdb, loaded with `options`.
LoadedStructure load_text(std::string_view bytes, const LoadOptions& options);

// One data file of tests/data, whole.
std::string test_data(std::string_view name);

// The cause of the report with which `load` ends the run (status 2, naming
// `file`), or "no failure".
template <class Load>
std::string failure_cause(Load&& load, std::string_view file) {
    try {
        load();
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.status, 2);
        EXPECT_EQ(failure.file, file);
        return cause_at_line(failure);
    }
    return "no failure";
}

// The lines of `text`, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// Only one core is usable: a run bound to one core is no different.
bool one_usable_core();
