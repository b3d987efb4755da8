// Files of talven-cli: inputs that may be standard input or a pipe, and
// outputs that appear whole or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/open_file.hpp"

// Closes `fd` when the scope ends, unless it was closed (and set to -1)
// before: a batch goes on after a failing file, and must not run out of
// descriptors.
struct ClosesFd {
    int& fd;
    ~ClosesFd();
};

// "-" is standard input. A pipe (standard input included) is copied to an
// unnamed temporary file first, since the loader reads its input twice.
// `shown` is how reports name it.
OpenedFile open_cli_input(const std::string& path, std::string& shown);

// An output in the making: a temporary file in the destination's folder,
// renamed over the destination by commit_output; removed when it is
// dropped uncommitted or the run is interrupted. A replaced file's mode
// (and, where the user may, owner and group) carries over; a symbolic
// link is left, its target replaced. "-" is standard output, and a
// device, FIFO or socket is written into directly: neither is replaced.
struct PendingOutput {
    std::string name;       // as the user gave it, for reports
    std::string path;       // the destination, a link's target
    std::string temporary;  // empty where written directly
    int fd = -1;
    int held = -1;  // its slot among the files an interrupt removes
    bool committed = false;
    PendingOutput() = default;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    ~PendingOutput();
};

// `role` and `remedy` name the output in a refusal ("OUTPUT", "give OUTPUT
// another name").
void open_pending_output(const std::string& path, PendingOutput& output,
                         const std::string& role = "OUTPUT",
                         const std::string& remedy = "give OUTPUT another name");
void commit_output(PendingOutput& output);

// A file a run is to write: its path ("-" standard output, empty none),
// the option that names it, and what to do when it cannot be written there.
struct PlannedOutput {
    std::string path;
    std::string role;    // "OUTPUT", "--map", ...
    std::string remedy;  // "give OUTPUT another name"
};

// A file a run reads or writes, as a report names it ("the input in.pdb").
struct RunFile {
    std::string role;
    OpenedFile file;  // its device and inode
};

// Refuses, before anything is written, an output that is the same file
// (device and inode) as a file the run reads, or as an output before it:
// writing it would destroy what the run reads or writes.
void refuse_writing_over_reads(const std::vector<RunFile>& reads,
                               const std::vector<PlannedOutput>& outputs);

// The batch output name of an input: its file name without ".gz" and then
// without ".pdb", ".ent", ".cif" or ".mmcif", in `folder`, with `extension`.
std::string batch_output_name(const std::string& folder, const std::string& input,
                              const char* extension = ".pdb");

bool ends_with(std::string_view text, std::string_view end);

// The endings that name a structure file's form (each also with .gz).
inline constexpr std::string_view kStructureEndings[] = {".pdb", ".ent", ".cif", ".mmcif"};
// Those of them that name mmCIF.
inline constexpr std::string_view kMmcifEndings[] = {".cif", ".mmcif"};

// The path from the root, for a file or a file's folder that exists; else
// as given.
std::string absolute_path(const std::string& path);
