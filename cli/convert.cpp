#include "cli/convert.hpp"

#include <unistd.h>

#include <bitset>
#include <cmath>
#include <optional>

#include "cli/files.hpp"
#include "coords/loader.hpp"
#include "coords/output_buffer.hpp"
#include "coords/viewer_writer.hpp"
#include "coords/writer.hpp"
#include "run/fail.hpp"
#include "run/free_format.hpp"
#include "symmetry/expand.hpp"

namespace {

// A rotation: R Rt is the identity within 1e-3 and the determinant is +1,
// not -1 (a mirror).
bool is_rotation(const Operator& op) {
    const auto& r = op.rot;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double product = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
            if (std::fabs(product - (i == j ? 1.0 : 0.0)) > 1e-3) return false;
        }
    }
    double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                 r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                 r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    return det > 0;
}

// Every operator of the file, read before anything is written, so that a
// faulty file leaves no output.
std::vector<Operator> read_operator_file(const CliOptions& options, const OpenedFile& input,
                                         Messages& messages) {
    OpenedFile file = open_operator_file(options.ops, {&input});
    Source source = open_source(file.fd, options.ops);
    int nsym = 0;
    read_int(source, nsym, "the number of operators");
    const int values_per_row = options.kind == 2 ? 4 : 3;
    std::vector<Operator> operators;
    Operator op;
    int extra_values = 0;
    for (int number = 1; number <= nsym; ++number) {
        if (read_operator(source, values_per_row, number, op)) ++extra_values;
        operators.push_back(op);
        if (!is_rotation(op)) {
            messages.push_back("warning: " + printable(options.ops) + ": operator " +
                               std::to_string(number) +
                               " is not a rotation; it is applied as it stands");
        }
    }
    ::close(file.fd);
    if (extra_values > 0) {
        messages.push_back("warning: " + printable(options.ops) + ": " +
                           std::to_string(extra_values) +
                           (extra_values == 1 ? " operator has" : " operators have") +
                           " rows with more values than kind " + std::to_string(options.kind) +
                           " reads; they are ignored");
    }
    return operators;
}

std::string plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

int distinct_chains(const AtomTable& table) {
    std::bitset<256> seen;
    for (int i = 0; i < table.natom; ++i) seen.set(static_cast<unsigned char>(table.cid[i]));
    return static_cast<int>(seen.count());
}

struct Written {
    int models = 0;
    long long segments = 0;
};

// The dialogue's output: one copy as read, or one per operator.
Written write_classic(OutputBuffer& out, AtomTable& table, const std::vector<Operator>* operators,
                      bool translate) {
    int nseg = 1;
    if (!operators) {
        write_copy(out, table, CoordinateSet::as_read, nseg);
    } else {
        for (const Operator& op : *operators) {
            transform_coordinates(table, op, translate);
            write_copy(out, table, CoordinateSet::transformed, nseg);
        }
    }
    return {1, nseg - 1};
}

// The viewer's output: every model with all its copies, numbered afresh.
Written write_for_viewer(OutputBuffer& out, const LoadedStructure& loaded, AtomTable& table,
                         const std::vector<Operator>* operators, bool translate) {
    Written written;
    if (!operators && !loaded.cryst1.empty()) write_record(out, loaded.cryst1);
    const size_t natom = static_cast<size_t>(table.natom);
    for (size_t begin = 0; begin < natom;) {
        size_t end = begin + 1;
        while (end < natom && table.model[end] == table.model[begin]) ++end;
        if (loaded.models) write_model_start(out, table.model[begin]);
        ViewerNumbering numbering;
        if (!operators) {
            write_entries_for_viewer(out, table, begin, end, CoordinateSet::as_read, numbering);
        } else {
            for (const Operator& op : *operators) {
                transform_entries(table, op, translate, begin, end);
                write_entries_for_viewer(out, table, begin, end, CoordinateSet::transformed,
                                         numbering);
            }
        }
        if (loaded.models) write_model_end(out);
        written.segments += numbering.nseg - 1;
        ++written.models;
        begin = end;
    }
    write_record(out, "END");
    return written;
}

}  // namespace

void convert_file(const CliOptions& options, const std::string& input, const std::string& output,
                  Messages& messages) {
    std::string shown;
    OpenedFile opened = open_cli_input(input, shown);
    LoadOptions load;
    load.extras = !options.classic;
    LoadedStructure loaded = load_structure(opened.fd, shown, load);
    AtomTable& table = loaded.table;
    if (table.natom == 0) messages.push_back("warning: " + printable(shown) + ": no atom records");

    std::optional<std::vector<Operator>> operators;
    if (!options.ops.empty()) operators = read_operator_file(options, opened, messages);
    const bool translate = options.kind == 2;
    ::close(opened.fd);

    PendingOutput pending;
    open_pending_output(output, pending);
    const std::string output_shown = output == "-" ? "standard output" : output;
    OutputBuffer out = open_output_buffer(pending.fd, output_shown, 0);
    pending.fd = -1;                         // the buffer closes it
    if (output == "-") out.regular = false;  // never cut what the caller's file held
    if (ends_with(output, ".gz")) compress_output(out);

    const std::vector<Operator>* ops = operators ? &*operators : nullptr;
    Written written = options.classic ? write_classic(out, table, ops, translate)
                                      : write_for_viewer(out, loaded, table, ops, translate);
    finish_output(out);
    commit_output(pending);

    long long kept = table.natom;
    long long copies = operators ? static_cast<long long>(operators->size()) : 1;
    messages.push_back(
        printable(shown) + ": " + plural(loaded.atom_records, "atom record", "atom records") +
        " read, " + std::to_string(kept) + " kept, " + std::to_string(loaded.atom_records - kept) +
        " left out (other alternate positions); " + plural(written.models, "model", "models") +
        ", " + plural(distinct_chains(table), "chain", "chains") + ", " +
        plural(written.segments, "segment", "segments") + ", " + plural(copies, "copy", "copies") +
        "; wrote " + printable(output_shown));
}
