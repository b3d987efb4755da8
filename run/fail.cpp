/*
 * Ends a run with a report on standard error and an exit status. Both failure functions build a
 * RunFailure and the finished text, then hand them to end_run, which calls the hook, if one is
 * set, before it writes or exits. The hook is one pointer shared by the whole process.
 */
#include "run/fail.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

FailureHook failure_hook = nullptr;

// One write per report, retried as long as the terminal takes bytes; a
// report that cannot be written has nowhere else to go.
void write_stderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(2, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

[[noreturn]] void end_run(const RunFailure& failure, const std::string& report) {
    // A hook that throws leaves from here, so neither the report nor the exit happens.
    if (failure_hook) {
        failure_hook(failure);
    }
    write_stderr(report);
    std::exit(failure.status);
}

}  // namespace

void set_failure_hook(FailureHook hook) {
    failure_hook = hook;
}

std::string printable(std::string_view text) {
    constexpr size_t kMaxShown = 60;
    std::string out;
    size_t shown = 0;
    for (unsigned char c : text) {
        // Counts input bytes, not characters put out: 60 bytes are shown whole, and a 61st becomes
        // "...". An escaped byte takes four characters, so the result can reach 243.
        if (shown++ == kMaxShown) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    out += printable(text);
    out += '\'';
    return out;
}

void fail_run(std::string_view file, std::string_view cause) {
    RunFailure failure{2, std::string(file), std::string(cause)};
    std::string report = "talven: ";
    // Only the file name is escaped here; the cause goes out as it stands.
    report += printable(file);
    report += ": ";
    report += cause;
    report += '\n';
    end_run(failure, report);
}

void fail_alloc(std::string_view reason) {
    RunFailure failure{1, "", std::string(reason)};
    std::string report = "talven: ";
    report += reason;
    report += "\nAllocation would exceed memory limit\n";
    end_run(failure, report);
}
