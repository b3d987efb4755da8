#include "cli/batch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/fail.hpp"
#include "base/write_all.hpp"
#include "cli/convert.hpp"
#include "cli/files.hpp"

namespace {

struct Batch {
    const CliOptions& options;
    std::vector<std::string> outputs;
    std::vector<std::string> sharing;  // another input with the same output, or empty
    std::atomic<size_t> next{0};
    std::mutex lock;  // standard error and the counts
    size_t done = 0;
    size_t written = 0;
    size_t failed = 0;
    bool progress = false;  // a one-line display on a terminal
};

void write_error_text(const std::string& text) {
    (void)write_all(2, text.data(), text.size());
}

// "[ 37/120] 1abc.cif.gz", overwritten by the next.
std::string progress_line(const Batch& batch, const std::string& name) {
    std::string total = std::to_string(batch.options.inputs.size());
    std::string done = std::to_string(batch.done);
    return "\r[" + std::string(total.size() - done.size(), ' ') + done + "/" + total + "] " +
           printable(name) + "\x1b[K";
}

void report(Batch& batch, const std::string& input, const Messages& messages,
            const std::string& failure, bool ok) {
    std::lock_guard<std::mutex> hold(batch.lock);
    ++batch.done;
    ++(ok ? batch.written : batch.failed);
    std::string text;
    if (batch.progress) text += "\r\x1b[K";
    if (!batch.options.quiet) {
        for (const std::string& line : messages) text += "talven-cli: " + line + "\n";
    }
    text += failure;
    if (batch.progress) text += progress_line(batch, input);
    write_error_text(text);
}

void convert_one(Batch& batch, size_t index) {
    const std::string& input = batch.options.inputs[index];
    Messages messages;
    std::string failure;
    bool ok = false;
    try {
        if (!batch.sharing[index].empty()) {
            fail_run(input, "not written: its output " + printable(batch.outputs[index]) +
                                " would also be that of " + printable(batch.sharing[index]) +
                                " (convert one of them apart)");
        }
        convert_file(batch.options, input, batch.outputs[index], messages);
        ok = true;
    } catch (const RunFailure& error) {
        failure = failure_report("talven-cli", error);
    } catch (const std::bad_alloc&) {
        failure = failure_report("talven-cli",
                                 RunFailure{1, "", printable(input) + ": Cannot allocate memory"});
    }
    report(batch, input, messages, failure, ok);
}

void work(Batch& batch) {
    for (;;) {
        size_t index = batch.next++;
        if (index >= batch.options.inputs.size()) return;
        convert_one(batch, index);
    }
}

}  // namespace

int run_batch(const CliOptions& options) {
    if (::mkdir(options.folder.c_str(), 0777) != 0 && errno != EEXIST) {
        report_failure("talven-cli",
                       RunFailure{2, options.folder,
                                  "cannot make the folder: " + std::string(std::strerror(errno))});
        return 2;
    }
    Batch batch{options, {}, {}, {}, {}, 0, 0, 0, false};
    batch.progress = !options.quiet && ::isatty(2);
    // Inputs whose outputs would share a name are none of them written:
    // each names the first other one.
    std::map<std::string, std::vector<size_t>> users;
    for (size_t k = 0; k < options.inputs.size(); ++k) {
        batch.outputs.push_back(batch_output_name(options.folder, options.inputs[k],
                                                  options.format == "cif" ? ".cif" : ".pdb"));
        users[batch.outputs.back()].push_back(k);
    }
    batch.sharing.resize(options.inputs.size());
    for (const auto& [output, inputs] : users) {
        if (inputs.size() < 2) continue;
        for (size_t k : inputs) {
            batch.sharing[k] = options.inputs[k == inputs[0] ? inputs[1] : inputs[0]];
        }
    }

    size_t workers = std::min<size_t>(static_cast<size_t>(options.jobs), options.inputs.size());
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(work, std::ref(batch));
    work(batch);
    for (std::thread& thread : threads) thread.join();

    std::string last = batch.progress ? "\r\x1b[K" : "";
    last +=
        std::to_string(batch.written) + " written, " + std::to_string(batch.failed) + " failed\n";
    if (!options.quiet || batch.failed > 0) write_error_text(last);
    return batch.failed > 0 ? 2 : 0;
}
