#include "cli/prune.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/fail.hpp"
#include "base/write_all.hpp"
#include "cli/batch.hpp"
#include "cli/files.hpp"

namespace {

namespace fs = std::filesystem;

// The endings a batch gives its outputs.
std::vector<std::string> output_endings(const CliOptions& options) {
    if (options.format == "cif") return {".cif"};
    if (options.format == "auto") return {".pdb", ".cif"};
    return {".pdb"};
}

// Whether the file opens as talven-cli writes an output of that ending: an
// mmCIF data block, or a PDB file's first record of the output (CRYST1,
// MODEL or an atom). Any other file in the folder is the user's own.
bool opens_as_output(const fs::path& path, const std::string& ending) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char start[6] = {};
    ssize_t n = ::read(fd, start, sizeof start);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof start)) return false;
    const std::string_view first(start, sizeof start);
    if (ending == ".cif") return first.substr(0, 5) == "data_";
    for (std::string_view record : {"CRYST1", "MODEL ", "ATOM  ", "HETATM"}) {
        if (first == record) return true;
    }
    return false;
}

// The outputs' names, without their ending, that the inputs in one folder
// of the mirror make.
std::set<std::string> outputs_of_inputs(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error)) continue;
        std::string name = batch_output_name("", it->path().filename().string(), "");
        names.insert(name.substr(1));  // past the folder's "/"
    }
    return names;
}

struct Gone {
    std::vector<fs::path> outputs;
    size_t kept = 0;  // outputs whose input is there
};

// Every output below the batch's folder whose input is gone, in the order of
// their names.
Gone find_gone_outputs(const CliOptions& options) {
    const fs::path folder(options.folder);
    const fs::path mirror(options.relative_to);
    const std::vector<std::string> endings = output_endings(options);
    std::map<fs::path, std::set<std::string>> inputs;  // by folder below both
    Gone gone;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error), end;
    if (error) fail_run(options.folder, cannot_open(error.value()));
    for (; it != end; it.increment(error)) {
        if (error) fail_run(options.folder, cannot_read(error.value()));
        if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name[0] == '.') continue;  // a run's temporary file
        for (const std::string& ending : endings) {
            if (!ends_with(name, ending) || name.size() == ending.size()) continue;
            const fs::path below = path.lexically_relative(folder);
            if (options.shard_count > 0 &&
                output_name_hash(
                    options.format == "auto"
                        ? below.string().substr(0, below.string().size() - ending.size())
                        : below.string()) %
                        options.shard_count !=
                    options.shard_part - 1) {
                break;
            }
            auto [at, added] = inputs.try_emplace(below.parent_path());
            if (added) at->second = outputs_of_inputs(mirror / below.parent_path());
            if (at->second.count(name.substr(0, name.size() - ending.size())) > 0) {
                ++gone.kept;
            } else if (opens_as_output(path, ending)) {
                gone.outputs.push_back(path);
            }
            break;
        }
    }
    std::sort(gone.outputs.begin(), gone.outputs.end());
    return gone;
}

void write_text(int fd, const std::string& text) {
    (void)write_all(fd, text.data(), text.size());
}

}  // namespace

int prune_outputs(const CliOptions& options) {
    const bool remove = options.prune == "remove";
    Gone gone;
    try {
        require_relative_to_folder(options.relative_to);
        gone = find_gone_outputs(options);
        // An empty or unmounted mirror would take every output with it.
        if (remove && gone.kept == 0 && !gone.outputs.empty()) {
            fail_run(options.relative_to,
                     "not one output below " + printable(options.folder) +
                         " has its input here: is this the mirror, mounted and whole? Nothing "
                         "removed (run --prune to list them, and remove them yourself if meant)");
        }
    } catch (const RunFailure& failure) {
        report_failure("talven-cli", failure);
        return failure.status;
    }
    fs::path top(options.folder);
    if (!top.has_filename()) top = top.parent_path();
    std::string listed;
    size_t failed = 0;
    for (const fs::path& path : gone.outputs) {
        if (remove && ::unlink(path.c_str()) != 0) {
            report_failure("talven-cli",
                           RunFailure{kExitFailed, path.string(),
                                      "cannot remove: " + std::string(std::strerror(errno))});
            ++failed;
            continue;
        }
        listed += path.string() + "\n";
        // A folder the removal leaves empty goes too; the batch's own stays.
        if (remove) {
            for (fs::path up = path.parent_path();
                 up != top && up.has_relative_path() && ::rmdir(up.c_str()) == 0;
                 up = up.parent_path()) {
            }
        }
    }
    write_text(1, listed);
    if (!options.quiet || failed > 0) {
        const size_t count = gone.outputs.size() - failed;
        write_text(2, std::to_string(count) + (count == 1 ? " output" : " outputs") +
                          " whose input is gone" + (remove ? ", removed" : "") +
                          (failed > 0 ? ", " + std::to_string(failed) + " not removed" : "") +
                          "\n");
    }
    return failed > 0 ? kExitFailed : kExitDone;
}
