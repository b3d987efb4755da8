// The ways a run ends early. Every failure goes through one of these
// reporters, which throw a RunFailure; each program's main catches it once
// and writes the report, so the wording lives in one place.
#pragma once

#include <string>
#include <string_view>

// The exit statuses of both programs (the README's table). A signal ends a
// run with its own status, by_signal.
enum ExitStatus : int {
    kExitDone = 0,
    kExitMemoryRefused = 1,
    kExitFailed = 2,
};
constexpr int exit_status_by_signal(int signal) {
    return 128 + signal;
}

// The failures that code tells apart and acts on; every other one is
// `plain`, and only its report differs.
enum class FailureKind {
    plain,
    memory_refused,   // storage refused: its report names no file
    reader_gone,      // a write refused because the pipe's reader has gone
    pdb_cannot_hold,  // a value the PDB format cannot hold; mmCIF can
};

// What a failure is, for reports that sort them (talven-cli's --report):
// set where the run knows it, else told from the failure (fault_of).
enum class Fault {
    unknown,
    damaged_input,    // cut short, corrupt, a field that is not what it must be
    not_a_structure,  // empty, MMTF, no atom records: no file talven reads
    cannot_hold,      // a value the output's form cannot hold
    usage,            // what the options ask and the files cannot give
    system,           // the system refused: a file, storage
};

struct RunFailure {
    int status;        // the exit status the run ends with
    std::string file;  // the file being read or written; empty for memory
    std::string cause;
    FailureKind kind = FailureKind::plain;
    long long line = 0;  // the line of `file` that fails, from 1; 0 for none
    int column = 0;      // the column of that line, from 1; 0 for the line as a whole
    Fault fault = Fault::unknown;
};

// Run-time error: `file` is the name the user gave, or "standard input".
// Exit status 2.
[[noreturn]] void fail_run(std::string_view file, std::string_view cause,
                           FailureKind kind = FailureKind::plain);

// The same for line `line` of the file: reported as "file: line N: cause",
// or "file: line N, column C: cause".
[[noreturn]] void fail_at_line(std::string_view file, long long line, std::string_view cause,
                               int column = 0);

// A write the system refused with errno `reason`.
[[noreturn]] void fail_write(std::string_view file, int reason);

// Storage refused: `reason` gives the system's reason. Exit status 1.
[[noreturn]] void fail_alloc(std::string_view reason);
RunFailure memory_refused(std::string_view reason);

// What a failure writes on standard error: "<program>: <file>: <cause>",
// "<program>: <file>: line N: <cause>" for a failure at a line, or for refused storage the reason
// and then the fixed line "Allocation would exceed memory limit".
std::string failure_report(std::string_view program, const RunFailure& failure);

// The report without "<program>: " and its last line feed, as a --report
// line gives it.
std::string failure_message(const RunFailure& failure);

// The cause with its line before it where it has one: "line N: <cause>" or
// "line N, column C: <cause>".
std::string cause_at_line(const RunFailure& failure);

// The fault given, else the one the failure's kind or cause tells (refused
// storage, the system's refusals worded below), else Fault::unknown.
Fault fault_of(const RunFailure& failure);
// "damaged input", "not a structure file", "cannot hold", "usage",
// "system"; for Fault::unknown "usage": what is left is a request refused.
const char* fault_name(Fault fault);

// Runs work(); a failure it throws whose fault is unknown goes on as
// `fault`.
template <class Work>
auto failing_as(Fault fault, const Work& work) -> decltype(work()) {
    try {
        return work();
    } catch (RunFailure& failure) {
        if (fault_of(failure) == Fault::unknown) failure.fault = fault;
        throw;
    }
}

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
