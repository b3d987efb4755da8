#include "cli/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/fail.hpp"
#include "base/write_all.hpp"

namespace {

// An unnamed file in the temporary folder, gone when closed.
int unnamed_temporary_file(const std::string& shown) {
    const char* folder = std::getenv("TMPDIR");
    std::string dir = folder && *folder ? folder : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = dir + "/talven-cli-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        fail_run(shown, "cannot make a temporary copy: " + std::string(std::strerror(errno)));
    ::unlink(pattern.c_str());
    return fd;
}

// Copies what `from` gives to the end into a temporary file.
int spool(int from, const std::string& shown) {
    int fd = unnamed_temporary_file(shown);
    ClosesFd close_on_failure{fd};
    std::unique_ptr<char[]> block(new char[1 << 16]);
    for (;;) {
        ssize_t n = ::read(from, block.get(), 1 << 16);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail_run(shown, cannot_read(errno));
        if (n == 0) break;
        int refused = write_all(fd, block.get(), static_cast<size_t>(n));
        if (refused != 0) {
            fail_run(shown, "cannot make a temporary copy: " + std::string(std::strerror(refused)));
        }
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) fail_run(shown, cannot_read_again(errno));
    int spooled = fd;
    fd = -1;
    return spooled;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::atomic<unsigned> temporary_count{0};

}  // namespace

ClosesFd::~ClosesFd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

OpenedFile open_cli_input(const std::string& path, std::string& shown) {
    if (path == "-") {
        shown = "standard input";
        OpenedFile file;
        file.name = shown;
        file.fd = spool(0, shown);
        file.regular = true;
        return file;
    }
    shown = path;
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 &&
        (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
        int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (from < 0) fail_run(shown, "cannot open: " + std::string(std::strerror(errno)));
        ClosesFd close_from{from};
        OpenedFile file;
        file.name = shown;
        file.fd = spool(from, shown);
        file.regular = true;
        return file;
    }
    return open_input_file(path, {});
}

PendingOutput::~PendingOutput() {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty() && !committed) ::unlink(temporary.c_str());
}

void open_pending_output(const std::string& path, PendingOutput& output) {
    output.path = path;
    if (path == "-") {
        output.fd = ::dup(1);
        if (output.fd < 0) fail_run("standard output", cannot_write(errno));
        return;
    }
    if (path.find('\0') != std::string::npos || path.empty()) {
        fail_run(path, "cannot open: not a file name");
    }
    std::string folder = folder_of(path);
    std::string name = file_name_of(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "/." + name + ".talven-" + std::to_string(::getpid()) +
                                "-" + std::to_string(temporary_count++);
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            output.fd = fd;
            output.temporary = candidate;
            return;
        }
        if (errno != EEXIST) fail_run(path, "cannot open: " + std::string(std::strerror(errno)));
    }
    fail_run(path, "cannot open: no free name for a temporary file beside it");
}

void commit_output(PendingOutput& output) {
    if (output.temporary.empty()) return;
    if (::rename(output.temporary.c_str(), output.path.c_str()) != 0) {
        fail_run(output.path, cannot_write(errno));
    }
    output.committed = true;
}

std::string batch_output_name(const std::string& folder, const std::string& input) {
    std::string name = file_name_of(input);
    if (ends_with(name, ".gz")) name.resize(name.size() - 3);
    for (const char* extension : {".pdb", ".ent", ".cif", ".mmcif"}) {
        if (ends_with(name, extension) && name.size() > std::strlen(extension)) {
            name.resize(name.size() - std::strlen(extension));
            break;
        }
    }
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + name + ".pdb";
}

std::string absolute_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : path;
}
