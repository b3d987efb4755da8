// The ways a run ends early. Every failure goes through one of these
// reporters, which throw a RunFailure; each program's main catches it once
// and writes the report, so the wording lives in one place.
#pragma once

#include <string>
#include <string_view>

struct RunFailure {
    int status;        // the exit status the run ends with
    std::string file;  // the file being read or written; empty for memory
    std::string cause;
};

// Run-time error: `file` is the name the user gave, or "standard input".
// Exit status 2.
[[noreturn]] void fail_run(std::string_view file, std::string_view cause);

// Storage refused: `reason` gives the system's reason. Exit status 1.
[[noreturn]] void fail_alloc(std::string_view reason);

// What a failure writes on standard error: "<program>: <file>: <cause>",
// or for refused storage the reason and then the fixed line
// "Allocation would exceed memory limit".
std::string failure_report(std::string_view program, const RunFailure& failure);

// Writes failure_report on standard error; a report that cannot be written
// has nowhere else to go.
void report_failure(std::string_view program, const RunFailure& failure);

// The causes that more than one reader or writer gives, each worded here
// alone.
std::string cannot_open(int reason);
std::string cannot_open(std::string_view why);
std::string cannot_read(int reason);
std::string cannot_read_again(int reason);
std::string cannot_write(int reason);
std::string same_file_as(std::string_view other);  // "it is the same file as OTHER"

// A write to standard output refused because its reader has gone (a pipe
// into `head`): not a fault of the run, which ends quietly.
bool reader_has_gone(const RunFailure& failure);

// A file name or an answer as it may be shown in a report: bytes that a
// terminal would not print are escaped, and a very long text is cut.
std::string printable(std::string_view text);

// Appends "\\xNN" for a byte that is not shown as it is.
void append_hex_escape(std::string& out, unsigned char byte);

// printable(text) between apostrophes (not std::quoted, which some
// standard headers bring in).
std::string in_quotes(std::string_view text);
