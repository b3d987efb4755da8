// talven-cli: the scriptable face of talven, with output made for PyMOL.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <new>
#include <string>

#include "base/fail.hpp"
#include "base/interrupts.hpp"
#include "base/write_all.hpp"
#include "cli/batch.hpp"
#include "cli/convert.hpp"
#include "cli/options.hpp"
#include "cli/prune.hpp"
#include "cli/report.hpp"

namespace {

// A reader that stopped early (`talven-cli big.pdb - | head`) has what it
// wanted: the run ends as a program that writes to a closed pipe
// conventionally does, killed by SIGPIPE, with no report.
int end_for_closed_pipe() {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    return exit_status_by_signal(SIGPIPE);
}

// --report for one input: its line, as a batch writes it.
int write_report(const CliOptions& options, const std::string& output, const Messages& messages,
                 const RunFailure* failure, const SummaryCounts* counts) {
    if (options.report.empty()) return kExitDone;
    Messages warnings = messages;
    std::string message;
    if (failure) {
        message = failure_message(*failure);
    } else if (!warnings.empty()) {
        message = warnings.back();
        warnings.pop_back();
    }
    std::string line = report_line(options.inputs[0], output, failure ? "failed" : "written",
                                   message, failure, warnings, counts);
    const std::string shown = options.report == "-" ? "standard output" : options.report;
    try {
        int fd = open_report(options.report);
        int refused = write_all(fd, line.data(), line.size());
        if (fd != 1) ::close(fd);
        if (refused != 0) fail_write(shown, refused);
    } catch (const RunFailure& refusal) {
        report_failure("talven-cli", refusal);
        return kExitFailed;
    }
    return kExitDone;
}

int run_single(const CliOptions& options) {
    Messages messages;
    SummaryCounts counts;
    std::string written;
    try {
        written = convert_file(options, options.inputs[0], options.output, messages, &counts);
    } catch (const RunFailure& failure) {
        if (reader_has_gone(failure)) return end_for_closed_pipe();
        report_failure("talven-cli", failure);
        (void)write_report(options, options.output, messages, &failure, nullptr);
        return failure.status;
    } catch (const std::bad_alloc&) {
        report_failure("talven-cli", memory_refused("Cannot allocate memory"));
        return kExitMemoryRefused;
    }
    if (write_report(options, written, messages, nullptr, &counts) != kExitDone) return kExitFailed;
    if (!options.quiet) {
        std::string text;
        for (const std::string& line : messages) text += "talven-cli: " + line + "\n";
        (void)write_all(2, text.data(), text.size());
    }
    return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away gives a write error, so that the run removes
    // what it has begun before it ends.
    std::signal(SIGPIPE, SIG_IGN);
    clean_up_on_interrupts("talven-cli");
    ParsedCommandLine parsed = parse_command_line(argc, argv);
    if (!parsed.run) return parsed.status;
    const CliOptions& options = parsed.options;
    if (!options.folder.empty()) {
        // --prune alone, or after the batch it tidies.
        int status =
            options.inputs.empty() && options.files_from.empty() ? kExitDone : run_batch(options);
        if (!options.prune.empty()) status = std::max(status, prune_outputs(options));
        return status;
    }
    return run_single(parsed.options);
}
