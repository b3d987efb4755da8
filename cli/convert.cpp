/*
 * Carries one input from an open descriptor to a written output, or with --list to a description
 * on standard output. The descriptor stays open through loading, a possible second reading, the
 * check of the last record and the search for a cause when there are no atoms; it is closed before
 * the plan is made. The LoadedStructure passes from step to step, and plan_conversion may change
 * its atoms before write_conversion writes them. Warnings gather in the caller's messages, while
 * failures are thrown.
 */
#include "cli/convert.hpp"

#include <unistd.h>

#include <optional>

#include "base/fail.hpp"
#include "base/write_all.hpp"
#include "cli/conversion_output.hpp"
#include "cli/conversion_plan.hpp"
#include "cli/copy_sources.hpp"
#include "cli/files.hpp"
#include "cli/input_faults.hpp"
#include "cli/structure_text.hpp"
#include "copies/operator_file.hpp"
#include "load/loader.hpp"

namespace {

// Every operator of the file, read before anything is written, so that a
// faulty file leaves no output.
std::vector<Operator> read_operator_file(const CliOptions& options, const OpenedFile& input,
                                         Messages& messages) {
    OperatorReader reader = open_operator_reader(options.ops, options.kind, {&input});
    ClosesFd close_file{reader.file.fd};
    require_operators(reader);
    std::vector<Operator> operators;
    Operator op;
    while (next_operator(reader, op)) {
        operators.push_back(op);
        // A mirroring operator is kept and only warned of; it is already in the list when the
        // warning is made.
        if (!is_rotation(op)) {
            messages.push_back("warning: " + printable(options.ops) + ": operator " +
                               std::to_string(reader.number) + " " + operator_fault(op) +
                               "; it is applied as it stands");
        }
    }
    // Read after the loop, when every row has been seen. The rows are reported in one message: 1
    // gives "1 operator has", 3 gives "3 operators have".
    const int extra_values = reader.longer_rows;
    if (extra_values > 0) {
        messages.push_back("warning: " + printable(options.ops) + ": " +
                           std::to_string(extra_values) +
                           (extra_values == 1 ? " operator has" : " operators have") +
                           " rows with more values than kind " + std::to_string(options.kind) +
                           " reads; they are ignored");
    }
    return operators;
}

// Refused before the input is loaded: no output may destroy a file that
// the run reads, nor another output.
void refuse_overwriting(const CliOptions& options, const OpenedFile& input,
                        const std::string& shown, const std::string& output) {
    // With --format auto the caller has already closed the input, so nothing here may read through
    // input.fd. An operator file that cannot be identified is left out of the comparison.
    std::vector<RunFile> reads{{"the input " + shown, input}};
    RunFile operators{"the operator file " + options.ops, {}};
    if (!options.ops.empty() && identify_file(options.ops, operators.file)) {
        reads.push_back(operators);
    }
    const bool batch = !options.folder.empty();
    refuse_writing_over_reads(
        reads, {{output, "OUTPUT",
                 batch ? "write the batch to another folder" : "give OUTPUT another name"},
                {options.map, "--map", "give --map another name"},
                {options.pml, "--pml", "give --pml another name"},
                {options.write_ops, "--write-ops", "give --write-ops another name"}});
}

}  // namespace

// Three steps: the input (and operator file) read, the plan settled, the
// plan written. Every refusal comes before the output is opened.
std::string convert_file(const CliOptions& options, const std::string& input,
                         const std::string& given_output, Messages& messages,
                         SummaryCounts* counts) {
    std::string shown;
    OpenedFile opened = open_cli_input(input, shown);
    ClosesFd close_input{opened.fd};
    // Refused as soon as the output's name is known: before the input is
    // loaded, or with --format auto once the plan has chosen the form.
    const bool named_before_loading = options.format != "auto";
    // --list returns before any output is opened, so it has nothing to check.
    if (!options.list && named_before_loading) {
        refuse_overwriting(options, opened, shown, given_output);
    }
    LoadOptions load;
    load.extras = !options.classic;
    load.every_position = options.altloc != "A";
    load.header = uses_header(options);
    if (converts_on_one_core(options)) load.parts = 1;
    LoadedStructure loaded = failing_as(Fault::damaged_input, [&] {
        try {
            LoadedStructure first = load_structure(opened.fd, shown, load);
            // In base 16 the number after 9999 decimal is written 2710, since 0x2710 is 10000. A
            // step from 9999 to 2710 is thus taken as a sign of hexadecimal numbers, and the file
            // is read again. An input that cannot be rewound, such as a pipe, keeps its first
            // reading.
            if (options.classic || !steps_from_9999_to_2710(first.table) ||
                ::lseek(opened.fd, 0, SEEK_SET) != 0) {
                return first;
            }
        } catch (RunFailure& failure) {
            if (options.classic) throw;
            // Only a failure over a hexadecimal number earns a second reading, and only if the
            // input can be rewound; any other is thrown on from here.
            if (!is_hexadecimal_number(failure) || ::lseek(opened.fd, 0, SEEK_SET) != 0) {
                name_hexadecimal_numbers(failure);
                throw;
            }
        }
        // The lambda holds load by reference, so these settings change the caller's options too;
        // nothing after the second reading uses these two again.
        load.hexadecimal_numbers = true;
        load.parts = 1;
        try {
            return load_structure(opened.fd, shown, load);
        } catch (RunFailure& failure) {
            name_hexadecimal_numbers(failure);
            throw;
        }
    });
    if (!options.classic && loaded.table.natom > 0) {
        failing_as(Fault::damaged_input, [&] { check_last_record(opened.fd, shown, messages); });
    }

    std::optional<HeaderRecords> records;
    if (load.header) {
        records =
            failing_as(Fault::damaged_input, [&] { return read_header_records(loaded, shown); });
    }
    if (options.list) {
        // records is used without a test, so uses_header must hold whenever --list is given.
        std::string text = describe_structure(*records);
        int refused = write_all(1, text.data(), text.size());
        if (refused != 0) fail_write("standard output", refused);
        return {};
    }
    if (loaded.table.natom == 0) {
        // Atom records that were read but not kept mean alternate positions; with none at all, the
        // cause is sought in the input itself, which must still be open.
        failing_as(Fault::not_a_structure, [&] {
            fail_run(shown, loaded.atom_records > 0
                                ? "no atom kept: every atom record is an alternate position other "
                                  "than A"
                                : no_atom_records_cause(opened.fd, input));
        });
    }
    std::optional<std::vector<Operator>> file_operators;
    if (!options.ops.empty()) {
        file_operators =
            failing_as(Fault::usage, [&] { return read_operator_file(options, opened, messages); });
    }
    ::close(opened.fd);
    // Marks the descriptor as closed, so that close_input does not close the same number again on
    // return.
    opened.fd = -1;

    const ConversionPlan plan = plan_conversion(options, loaded, records ? &*records : nullptr,
                                                file_operators ? &*file_operators : nullptr, input,
                                                shown, given_output, messages);
    // The name is complete only now: OUTPUT "x" planned as mmCIF has become "x.cif", and that is
    // the file to compare.
    if (!named_before_loading) refuse_overwriting(options, opened, shown, plan.output);
    write_conversion(plan, options, loaded, shown, messages, counts);
    return plan.output;
}
