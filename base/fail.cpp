/*
 * Turns a failure into a thrown RunFailure and, once caught, into the text of its report. The file
 * name stays raw inside the failure and is escaped only when the message is built, while the cause
 * goes out as it stands, so a name put into a cause must be escaped beforehand. The wording of the
 * system's refusals also steers control: fault_of recognises them by their opening words.
 */
#include "base/fail.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/write_all.hpp"

std::string printable(std::string_view text) {
    constexpr size_t kMaxShown = 240;
    std::string out;
    size_t shown = 0;
    for (unsigned char c : text) {
        // Counts bytes of the input, not characters of the result: a text of 240 bytes is shown
        // whole, and a 241st brings the dots. With each byte escaped to four characters the result
        // reaches 963.
        if (shown++ == kMaxShown) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            append_hex_escape(out, c);
        }
    }
    return out;
}

void append_hex_escape(std::string& out, unsigned char byte) {
    static const char hex[] = "0123456789abcdef";
    out += "\\x";
    // The high half of the byte comes first: 0x0a gives 0, then a.
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

std::string in_quotes(std::string_view text) {
    std::string out = "'";
    out += printable(text);
    out += '\'';
    return out;
}

std::string cannot_open(int reason) {
    return cannot_open(std::strerror(reason));
}

std::string cannot_open(std::string_view why) {
    return "cannot open: " + std::string(why);
}

std::string same_file_as(std::string_view other) {
    return "it is the same file as " + printable(other);
}

bool reader_has_gone(const RunFailure& failure) {
    // Compares the raw name exactly, so a broken pipe under another name gives false.
    return failure.kind == FailureKind::reader_gone && failure.file == "standard output";
}

std::string cannot_read(int reason) {
    return std::string("cannot read: ") + std::strerror(reason);
}

std::string cannot_read_again(int reason) {
    return std::string("cannot be read again from its first line: ") + std::strerror(reason);
}

std::string cannot_write(int reason) {
    return std::string("cannot write: ") + std::strerror(reason);
}

void fail_run(std::string_view file, std::string_view cause, FailureKind kind) {
    throw RunFailure{kExitFailed, std::string(file), std::string(cause), kind};
}

void fail_at_line(std::string_view file, long long line, std::string_view cause, int column) {
    throw RunFailure{kExitFailed, std::string(file), std::string(cause), FailureKind::plain, line,
                     column};
}

void fail_write(std::string_view file, int reason) {
    // EPIPE gets this far only where SIGPIPE does not end the process first, as its default action
    // would.
    fail_run(file, cannot_write(reason),
             reason == EPIPE ? FailureKind::reader_gone : FailureKind::plain);
}

RunFailure memory_refused(std::string_view reason) {
    return RunFailure{kExitMemoryRefused, "", std::string(reason), FailureKind::memory_refused};
}

void fail_alloc(std::string_view reason) {
    throw memory_refused(reason);
}

std::string cause_at_line(const RunFailure& failure) {
    // Without a line the column is dropped too, even where one is set.
    if (failure.line <= 0) return failure.cause;
    std::string where = "line " + std::to_string(failure.line);
    if (failure.column > 0) where += ", column " + std::to_string(failure.column);
    return where + ": " + failure.cause;
}

std::string failure_message(const RunFailure& failure) {
    // Returned before the file name is put in front: with its empty file the text would begin with
    // a bare colon.
    if (failure.kind == FailureKind::memory_refused) {
        return failure.cause + "\nAllocation would exceed memory limit";
    }
    return printable(failure.file) + ": " + cause_at_line(failure);
}

std::string failure_report(std::string_view program, const RunFailure& failure) {
    return std::string(program) + ": " + failure_message(failure) + "\n";
}

void report_failure(std::string_view program, const RunFailure& failure) {
    std::string report = failure_report(program, failure);
    (void)write_all(2, report.data(), report.size());
}

Fault fault_of(const RunFailure& failure) {
    // A fault already set outranks what the kind and cause suggest.
    if (failure.fault != Fault::unknown) return failure.fault;
    switch (failure.kind) {
        case FailureKind::memory_refused:
        case FailureKind::reader_gone:
            return Fault::system;
        case FailureKind::pdb_cannot_hold:
            return Fault::cannot_hold;
        case FailureKind::plain:
            break;
    }
    // The causes worded above, and a file that cannot be removed or made.
    for (std::string_view refusal : {"cannot open: ", "cannot read: ", "cannot write: ",
                                     "cannot be read again ", "cannot remove: ", "cannot make "}) {
        // A cause shorter than the opening words compares unequal. Rewording one of the functions
        // above without changing this list makes its failures unknown, which failing_as then
        // overwrites and fault_name calls usage.
        if (failure.cause.compare(0, refusal.size(), refusal) == 0) return Fault::system;
    }
    return Fault::unknown;
}

const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::damaged_input:
            return "damaged input";
        case Fault::not_a_structure:
            return "not a structure file";
        case Fault::cannot_hold:
            return "cannot hold";
        case Fault::system:
            return "system";
        case Fault::usage:
        case Fault::unknown:
            break;
    }
    return "usage";
}
