// talven-cli: the scriptable face of talven, with output made for PyMOL.
#include <csignal>
#include <new>
#include <string>

#include "base/fail.hpp"
#include "base/interrupts.hpp"
#include "base/write_all.hpp"
#include "cli/batch.hpp"
#include "cli/convert.hpp"
#include "cli/options.hpp"

namespace {

// A reader that stopped early (`talven-cli big.pdb - | head`) has what it
// wanted: the run ends as a program that writes to a closed pipe
// conventionally does, killed by SIGPIPE, with no report.
int end_for_closed_pipe() {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    return 128 + SIGPIPE;
}

int run_single(const CliOptions& options) {
    Messages messages;
    try {
        convert_file(options, options.inputs[0], options.output, messages);
    } catch (const RunFailure& failure) {
        if (reader_has_gone(failure)) return end_for_closed_pipe();
        report_failure("talven-cli", failure);
        return failure.status;
    } catch (const std::bad_alloc&) {
        report_failure("talven-cli", RunFailure{1, "", "Cannot allocate memory"});
        return 1;
    }
    if (!options.quiet) {
        std::string text;
        for (const std::string& line : messages) text += "talven-cli: " + line + "\n";
        (void)write_all(2, text.data(), text.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away gives a write error, so that the run removes
    // what it has begun before it ends.
    std::signal(SIGPIPE, SIG_IGN);
    clean_up_on_interrupts();
    ParsedCommandLine parsed = parse_command_line(argc, argv);
    if (!parsed.run) return parsed.status;
    if (!parsed.options.folder.empty()) return run_batch(parsed.options);
    return run_single(parsed.options);
}
