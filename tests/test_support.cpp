/*
 * Gives the tests their files, their program runs and their expected terminal text. A test writes
 * input into a temporary folder, then either loads it in this process through load_text or runs
 * the built program through run_shell, which forks a shell and collects status, output and peak
 * memory. The file helpers throw std::runtime_error when a file cannot be opened, so a broken
 * setup is not mistaken for empty content.
 */
#include "tests/test_support.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/parts.hpp"

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talven-test-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so the folder's real name is known only
    // after this call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests take permissions away; give them back so that the folder goes.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
        // Runs on a folder's entry before the iterator steps into that folder, so a locked
        // subfolder is opened in time to be walked.
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    // An empty file inserts nothing and sets failbit on bytes, but str() still returns the empty
    // string.
    bytes << file.rdbuf();
    return bytes.str();
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool file_exists(const std::string& path) {
    struct stat status;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(path.c_str(), &status) == 0;
}

RunResult run_shell(const std::string& dir, const std::string& answers,
                    const std::string& command) {
    // The captured streams live in a folder of their own, so they do not show up among the entries
    // of dir.
    TempDir harness;
    write_file(harness / "stdin", answers);
    // dir stands between single quotes, so it must not contain one itself.
    std::string script =
        "cd '" + dir + "' && TALVEN='" + TALVEN_EXE + "' && export TALVEN && " + command;
    pid_t child = ::fork();
    if (child == 0) {
        int in = ::open((harness / "stdin").c_str(), O_RDONLY);
        int out = ::open((harness / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open((harness / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int wait_status = 0;
    struct rusage usage {};
    ::wait4(child, &wait_status, 0, &usage);
    RunResult result;
    // wait4 reports this child and the descendants it waited for, so earlier runs do not raise the
    // peak.
    result.peak_kb = usage.ru_maxrss;
    // Exit code 2 gives 2; death by signal 9 gives 128 + 9 = 137.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.out = read_file(harness / "stdout");
    result.err = read_file(harness / "stderr");
    return result;
}

std::string dialogue_plain() {
    return " ---------------- Welcome To TALVEN -----------------\n"
           "  \n"
           "    This program fixes a PDB file for use in pymol   \n"
           "  \n"
           " Enter the name of the PDB file to fix.\n"
           "  \n"
           " Enter the name of the output PDB file.\n"
           "  \n"
           " Do you want to apply symmetry rotations to the file?\n"
           " YES                                      --- ENTER 1\n"
           " NO                                       --- ENTER 2\n"
           "  \n"
           "  \n";
}

std::string dialogue_symmetry() {
    return dialogue_plain() +
           " Enter the name of the symmetry file.\n"
           "  \n"
           " Does the symmetry file contain:\n"
           " Rotations ONLY                         --- ENTER 1\n"
           " Rotations AND Translations             --- ENTER 2\n"
           "  \n"
           "  \n";
}

std::string test_data(std::string_view name) {
    return read_file(std::string(TALVEN_DATA) + "/" + std::string(name));
}

bool one_usable_core() {
    return usable_cores() < 2;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        // A last line without a line feed still counts: "a\n\nb" gives "a", "", "b", while "a\n"
        // gives just "a".
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

LoadedStructure load_text(std::string_view bytes, const LoadOptions& options) {
    TempDir dir;
    write_file(dir / "in.pdb", bytes);
    int fd = ::open((dir / "in.pdb").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    // Closes the descriptor even when load_structure throws, and before dir, declared earlier,
    // removes the folder.
    struct Closes {
        int fd;
        ~Closes() { ::close(fd); }
    } closes{fd};
    return load_structure(fd, "in.pdb", options);
}
