#include "cli/batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/fail.hpp"
#include "base/parts.hpp"
#include "base/write_all.hpp"
#include "cli/convert.hpp"
#include "cli/files.hpp"
#include "cli/report.hpp"

namespace {

namespace fs = std::filesystem;

struct Batch {
    const CliOptions& options;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<std::string> refusals;  // why an input is not tried, or empty
    std::atomic<size_t> next{0};
    std::mutex lock;  // standard error, the report and the counts
    size_t done = 0;
    size_t written = 0;
    size_t failed = 0;
    size_t up_to_date = 0;
    bool progress = false;  // a one-line display on a terminal
    int report_fd = -1;
    std::string report_failure;  // the first refused write of the report
    // Storage refused while other workers hold theirs: the input is tried
    // again once the others have ended, and its worker stops.
    size_t workers = 1;
    std::vector<size_t> retries;
};

void write_error_text(const std::string& text) {
    (void)write_all(2, text.data(), text.size());
}

// "[ 37/120] 1abc.cif.gz", overwritten by the next.
std::string progress_line(const Batch& batch, const std::string& name) {
    // The padding cannot wrap below zero, because `done` stays within the number of inputs, each
    // index being reported once. With 120 inputs and 7 done it is two spaces, so the bracket keeps
    // its width.
    std::string total = std::to_string(batch.inputs.size());
    std::string done = std::to_string(batch.done);
    return "\r[" + std::string(total.size() - done.size(), ' ') + done + "/" + total + "] " +
           printable(name) + "\x1b[K";
}

enum class Outcome { written, failed, up_to_date };

// `failure` where the input failed.
void report(Batch& batch, size_t index, const Messages& messages, const RunFailure* failure,
            Outcome outcome, const SummaryCounts* counts) {
    const std::string& input = batch.inputs[index];
    std::lock_guard<std::mutex> hold(batch.lock);
    ++batch.done;
    ++(outcome == Outcome::written  ? batch.written
       : outcome == Outcome::failed ? batch.failed
                                    : batch.up_to_date);
    std::string text;
    if (batch.progress) text += "\r\x1b[K";
    if (!batch.options.quiet) {
        for (const std::string& line : messages) text += "talven-cli: " + line + "\n";
    }
    if (failure) text += failure_report("talven-cli", *failure);
    if (batch.progress) text += progress_line(batch, input);
    write_error_text(text);
    if (batch.report_fd < 0) return;
    Messages warnings = messages;
    std::string message;
    if (outcome == Outcome::written && !warnings.empty()) {
        message = warnings.back();
        warnings.pop_back();
    } else if (outcome == Outcome::failed) {
        message = failure_message(*failure);
    } else if (outcome == Outcome::up_to_date) {
        message = batch.outputs[index] + " is newer than " + input;
    }
    const char* status = outcome == Outcome::written  ? "written"
                         : outcome == Outcome::failed ? "failed"
                                                      : "up to date";
    std::string line = report_line(input, batch.outputs[index], status, message, failure, warnings,
                                   outcome == Outcome::written ? counts : nullptr);
    int refused = write_all(batch.report_fd, line.data(), line.size());
    if (refused != 0 && batch.report_failure.empty()) {
        batch.report_failure = failure_report(
            "talven-cli",
            RunFailure{kExitFailed,
                       batch.options.report == "-" ? "standard output" : batch.options.report,
                       cannot_write(refused)});
        write_error_text(batch.report_failure);
    }
}

bool later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Whether `made` was written after `from` last changed: after its content
// changed (its modification time) and after it was last put in place (its
// status change time): a mirror's update that keeps an entry's older
// modification time (rsync -a, cp -p) still changes the status.
bool newer(const struct stat& made, const struct stat& from) {
    return later(made.st_mtim, from.st_mtim) && later(made.st_mtim, from.st_ctim);
}

// --update: the output is a file newer than its input and than the
// operator file, which both make it.
bool is_up_to_date(const CliOptions& options, const std::string& input, const std::string& output) {
    struct stat made, from;
    if (::stat(output.c_str(), &made) != 0 || !S_ISREG(made.st_mode)) return false;
    if (::stat(input.c_str(), &from) != 0 || !newer(made, from)) return false;
    if (options.ops.empty()) return true;
    return ::stat(options.ops.c_str(), &from) == 0 && newer(made, from);
}

// The output that --update finds up to date, or empty: with --format auto
// either form.
std::string up_to_date_output(const CliOptions& options, const std::string& input,
                              const std::string& output) {
    if (options.format != "auto") return is_up_to_date(options, input, output) ? output : "";
    for (const char* extension : {".pdb", ".cif"}) {
        if (is_up_to_date(options, input, output + extension)) return output + extension;
    }
    return {};
}

// The folders of `output` below the batch's folder, made where missing.
void make_folders(const std::string& folder, const std::string& output) {
    size_t at = folder.size();
    for (;;) {
        at = output.find('/', at + 1);
        if (at == std::string::npos) return;
        std::string path = output.substr(0, at);
        // Another worker may have made the same folder a moment ago, so EEXIST counts as success.
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            fail_run(output, "cannot make its folder " + printable(path) + ": " +
                                 std::string(std::strerror(errno)));
        }
    }
}

// Whether an input refused storage while other workers may hold theirs is
// left for later: its worker stops (the count of workers is an upper
// bound; one left for later wrongly is only tried again).
bool leave_for_later(Batch& batch, size_t index) {
    std::lock_guard<std::mutex> hold(batch.lock);
    if (batch.workers <= 1) return false;
    --batch.workers;
    batch.retries.push_back(index);
    return true;
}

// False where the worker is to stop.
bool convert_one(Batch& batch, size_t index) {
    const std::string& input = batch.inputs[index];
    const std::string& output = batch.outputs[index];
    std::string written_name;
    Messages messages;
    SummaryCounts counts;
    std::optional<RunFailure> failure;
    Outcome outcome = Outcome::failed;
    try {
        if (!batch.refusals[index].empty()) {
            failing_as(Fault::usage, [&] { fail_run(input, batch.refusals[index]); });
        }
        if (batch.options.update &&
            !(written_name = up_to_date_output(batch.options, input, output)).empty()) {
            outcome = Outcome::up_to_date;
        } else {
            if (!batch.options.relative_to.empty()) make_folders(batch.options.folder, output);
            written_name = convert_file(batch.options, input, output, messages, &counts);
            outcome = Outcome::written;
        }
    } catch (const RunFailure& error) {
        if (error.kind == FailureKind::memory_refused && leave_for_later(batch, index))
            return false;
        failure = error;
    } catch (const std::bad_alloc&) {
        if (leave_for_later(batch, index)) return false;
        failure = memory_refused(printable(input) + ": Cannot allocate memory");
    }
    // The report names what was written; each worker touches only its own.
    if (!written_name.empty()) batch.outputs[index] = written_name;
    report(batch, index, messages, failure ? &*failure : nullptr, outcome, &counts);
    return true;
}

void work(Batch& batch) {
    for (;;) {
        size_t index = batch.next++;
        if (index >= batch.inputs.size() || !convert_one(batch, index)) return;
    }
}

// --files-from: a name a line, blank lines skipped, a line's carriage
// return (a list written on Windows) dropped.
void read_input_list(const std::string& path, std::vector<std::string>& inputs) {
    const std::string shown = path == "-" ? "standard input" : path;
    int fd = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_run(shown, cannot_open(errno));
    std::string text;
    {
        int owned = path == "-" ? -1 : fd;
        ClosesFd close_list{owned};
        std::unique_ptr<char[]> block(new char[1 << 16]);
        for (;;) {
            ssize_t n = ::read(fd, block.get(), 1 << 16);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail_run(shown, cannot_read(errno));
            if (n == 0) break;
            text.append(block.get(), static_cast<size_t>(n));
        }
    }
    size_t number = 0;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (line.find('\0') != std::string::npos) {
            fail_at_line(shown, number,
                         "a NUL byte, which no file name holds (give one name a line)");
        }
        if (line == "-") {
            fail_at_line(shown, number,
                         "standard input (-) cannot be one of a batch's inputs (write ./- for a "
                         "file named -)");
        }
        inputs.push_back(line);
    }
}

// The path from the root, its "." and ".." taken away by their names.
fs::path whole_path(const std::string& path) {
    std::error_code error;
    fs::path whole = fs::absolute(fs::path(path), error).lexically_normal();
    // A path that ends in a slash normalises to one with an empty last part, which is cut here:
    // "/data/set/" becomes "/data/set", so that paths compare part by part. The root stays as it
    // is.
    if (!whole.has_filename() && whole.has_parent_path() && whole != whole.root_path()) {
        whole = whole.parent_path();
    }
    return whole;
}

// `input`'s folder below `base` ("" for a file directly in it), by the
// names as given and else through links; none where it is not below.
std::optional<std::string> folder_below(const fs::path& base, const fs::path& resolved_base,
                                        const std::string& input) {
    auto below = [](const fs::path& base, const fs::path& file) -> std::optional<std::string> {
        // With base /data, "/data/a/x.cif" gives "a/x.cif" and so the folder "a", "/data/x.cif"
        // gives "", and "/other/x.cif" gives "../other/x.cif", whose leading ".." marks it as
        // outside.
        fs::path relative = file.lexically_relative(base);
        if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
        return relative.parent_path().string();
    };
    const fs::path file = whole_path(input);
    if (auto folder = below(base, file)) return folder;
    std::error_code error;
    // Links are followed in the input's folder alone, so a file that is itself a link keeps its
    // own name. `resolved_base` is empty when the base could not be resolved.
    fs::path folder = fs::canonical(file.parent_path(), error);
    if (error || resolved_base.empty()) return std::nullopt;
    return below(resolved_base, folder / file.filename());
}

// Names every input's output, or why it has none.
void plan_outputs(Batch& batch) {
    const CliOptions& options = batch.options;
    // --format auto: the form, and so the extension, comes with each file.
    const char* extension = options.format == "cif"    ? ".cif"
                            : options.format == "auto" ? ""
                                                       : ".pdb";
    fs::path base;
    fs::path resolved_base;
    if (!options.relative_to.empty()) {
        base = whole_path(options.relative_to);
        std::error_code error;
        resolved_base = fs::canonical(base, error);
    }
    batch.outputs.clear();
    batch.refusals.assign(batch.inputs.size(), std::string());
    for (size_t k = 0; k < batch.inputs.size(); ++k) {
        const std::string& input = batch.inputs[k];
        std::string folder = options.folder;
        if (!options.relative_to.empty()) {
            std::optional<std::string> below = folder_below(base, resolved_base, input);
            if (!below) {
                batch.refusals[k] =
                    "not written: it is not below --relative-to " + printable(options.relative_to) +
                    " (give --relative-to a folder that holds every input, or convert it in "
                    "another batch)";
            } else if (!below->empty()) {
                while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
                folder += "/" + *below;
            }
        }
        batch.outputs.push_back(batch_output_name(folder, input, extension));
    }
}

// --shard K/N: the inputs of part K, in their order.
void keep_shard(Batch& batch) {
    const CliOptions& options = batch.options;
    if (options.shard_count == 0) return;
    std::string folder = options.folder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::vector<std::string> inputs, outputs, refusals;
    for (size_t k = 0; k < batch.inputs.size(); ++k) {
        std::string_view name = batch.outputs[k];
        if (name.substr(0, folder.size() + 1) == folder + "/")
            name.remove_prefix(folder.size() + 1);
        if (output_name_hash(name) % options.shard_count != options.shard_part - 1) continue;
        inputs.push_back(batch.inputs[k]);
        outputs.push_back(batch.outputs[k]);
        refusals.push_back(batch.refusals[k]);
    }
    batch.inputs.swap(inputs);
    batch.outputs.swap(outputs);
    batch.refusals.swap(refusals);
}

// Inputs whose outputs would share a name are none of them written: each
// names the first other one.
void refuse_shared_outputs(Batch& batch) {
    std::map<std::string, std::vector<size_t>> users;
    for (size_t k = 0; k < batch.inputs.size(); ++k) {
        if (batch.refusals[k].empty()) users[batch.outputs[k]].push_back(k);
    }
    // Most often one structure in two forms (1abc.pdb and 1abc.cif.gz):
    // every input that shares the output is named, in the order given.
    for (const auto& [output, inputs] : users) {
        if (inputs.size() < 2) continue;
        std::string names;
        for (size_t n = 0; n < inputs.size(); ++n) {
            if (n > 0) names += n + 1 == inputs.size() ? " and " : ", ";
            names += printable(batch.inputs[inputs[n]]);
        }
        const std::string refusal =
            "not written: " + names + (inputs.size() == 2 ? " would both" : " would all") +
            " be written to " + printable(output) +
            " (one structure in two forms?); give the batch one of them, or convert the "
            "others apart, each with an OUTPUT of its own";
        for (size_t k : inputs) batch.refusals[k] = refusal;
    }
}

}  // namespace

// Inputs that would share an output fall in the same part, where they are
// refused together.
uint64_t output_name_hash(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

void require_relative_to_folder(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) fail_run(path, cannot_open(errno));
    if (!S_ISDIR(status.st_mode)) {
        fail_run(path, "--relative-to names a folder above the inputs; this is no folder");
    }
}

int run_batch(const CliOptions& options) {
    Batch batch{options, options.inputs, {}, {}, {}, {}, 0, 0, 0, 0, false, -1, {}, 1, {}};
    try {
        if (!options.files_from.empty()) read_input_list(options.files_from, batch.inputs);
        if (!options.relative_to.empty()) {
            require_relative_to_folder(options.relative_to);
        }
        if (!options.report.empty()) batch.report_fd = open_report(options.report);
    } catch (const RunFailure& failure) {
        report_failure("talven-cli", failure);
        return failure.status;
    }
    int report_owned = options.report == "-" ? -1 : batch.report_fd;
    ClosesFd close_report_file{report_owned};
    if (::mkdir(options.folder.c_str(), 0777) != 0 && errno != EEXIST) {
        report_failure("talven-cli",
                       RunFailure{kExitFailed, options.folder,
                                  "cannot make the folder: " + std::string(std::strerror(errno))});
        return kExitFailed;
    }
    batch.progress = !options.quiet && ::isatty(2);
    plan_outputs(batch);
    keep_shard(batch);
    refuse_shared_outputs(batch);

    size_t workers = std::min<size_t>(static_cast<size_t>(options.jobs), batch.inputs.size());
    // A memory limit that holds one conversion at a time but not several:
    // the inputs refused storage beside others, and those their workers
    // left, are tried again one at a time.
    batch.workers = workers;
    run_workers(workers, [&batch] { work(batch); });
    batch.workers = 1;
    work(batch);
    for (size_t index : batch.retries) convert_one(batch, index);

    std::string last = batch.progress ? "\r\x1b[K" : "";
    last += std::to_string(batch.written) + " written, " + std::to_string(batch.failed) + " failed";
    if (options.update) last += ", " + std::to_string(batch.up_to_date) + " up to date";
    last += "\n";
    if (!options.quiet || batch.failed > 0) write_error_text(last);
    return batch.failed > 0 || !batch.report_failure.empty() ? kExitFailed : kExitDone;
}
