// The two ways a run ends early. Every failure that ends a run goes
// through one of these, so the wording lives in one place.
#pragma once

#include <string>
#include <string_view>

// Run-time error report: "talven: <file>: <cause>" on standard error, then
// exit status 2. `file` is the name the user typed, or "standard input".
[[noreturn]] void fail_run(std::string_view file, std::string_view cause);

// Table storage refused: the system's reason, then the fixed line
// "Allocation would exceed memory limit", exit status 1.
[[noreturn]] void fail_alloc(std::string_view reason);

// Tests and fuzz targets replace the process exit by a throw, so that one
// process can meet many failures. The hook must not return.
struct RunFailure {
    int status;  // the exit status the run would have ended with
    std::string file;
    std::string cause;
};
using FailureHook = void (*)(const RunFailure&);
void set_failure_hook(FailureHook hook);

// A file name or an answer as it may be shown in a report: bytes that a
// terminal would not print are escaped, and a very long text is cut.
std::string printable(std::string_view text);

// printable(text) between apostrophes.
std::string quoted(std::string_view text);
