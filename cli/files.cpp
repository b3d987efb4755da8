#include "cli/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/background_close.hpp"
#include "base/fail.hpp"
#include "base/interrupts.hpp"
#include "base/write_all.hpp"

namespace {

std::string cannot_copy(int reason) {
    return "cannot make a temporary copy: " + std::string(std::strerror(reason));
}

// An unnamed file in the temporary folder, gone when closed.
int unnamed_temporary_file(const std::string& shown) {
    const char* folder = std::getenv("TMPDIR");
    std::string dir = folder && *folder ? folder : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Reached when the open fails, for instance where the file system has no O_TMPFILE. mkostemp
    // puts the real name into `pattern`, which is then unlinked while the file is open, so the
    // data lives until the descriptor is closed.
    std::string pattern = dir + "/talven-cli-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) fail_run(shown, cannot_copy(errno));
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
            fail_run(shown, cannot_copy(refused));
        }
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) fail_run(shown, cannot_read_again(errno));
    int spooled = fd;
    // Takes the descriptor from the guard, which would otherwise close it on the way out; -1
    // closes nothing.
    fd = -1;
    return spooled;
}

// The result can be opened as a folder in each case: "x.pdb" gives ".", "/x.pdb" gives "/", and
// "out/a/x.pdb" gives "out/a".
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

// Atomic because batch workers name temporary files at the same time; the process number in the
// name keeps separate runs apart.
std::atomic<unsigned> temporary_count{0};

// The longest file name the common file systems take.
constexpr size_t kLongestName = 255;

// A folder is no output: say so before a temporary file is made in it.
void refuse_folder_as_output(const std::string& name, const std::string& path,
                             const std::string& role) {
    struct stat status;
    // A trailing slash means a folder even if none is there. back() needs a path that is not
    // empty, which open_pending_output has checked before.
    if (path.back() == '/' || (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) {
        fail_run(name, cannot_open("it names a folder; give " + role + " a file name" +
                                   (role == "OUTPUT" ? ", or -d " + printable(name) + " for a batch"
                                                     : std::string())));
    }
}

// Where a path leads, link by link: the output replaces a link's target and
// leaves the link (a dangling link's target is created).
std::string link_target(const std::string& name) {
    std::string at = name;
    // Gives up after 40 links, so that links in a circle end in an error and not in an endless
    // loop.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status;
        if (::lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
        char target[PATH_MAX];
        ssize_t n = ::readlink(at.c_str(), target, sizeof target);
        // readlink does not mark a cut result, so a full buffer may hold just part of the target
        // and is not used.
        if (n <= 0 || static_cast<size_t>(n) == sizeof target) return at;
        std::string next(target, static_cast<size_t>(n));
        // A relative target starts from the link's folder, not the current one: the link "out/l"
        // to "../b/x.pdb" leads to "out/../b/x.pdb".
        at = next[0] == '/' ? next : folder_of(at) + "/" + next;
    }
    fail_run(name, cannot_open(ELOOP));
}

// A device, FIFO or socket takes the bytes as they come; replacing it
// would break what it is for (/dev/null among them).
int open_directly(const std::string& name, const std::string& path, const struct stat& status) {
    if (S_ISSOCK(status.st_mode)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) fail_run(name, cannot_open(ENAMETOOLONG));
        std::memcpy(address.sun_path, path.data(), path.size());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) fail_run(name, cannot_open(errno));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // Saved first because close may change errno.
            int refused = errno;
            ::close(fd);
            fail_run(name, cannot_open(refused));
        }
        return fd;
    }
    // No O_CREAT or O_TRUNC, as the target exists and is no regular file. O_NOCTTY keeps a
    // terminal opened here from becoming the process's controlling one.
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail_run(name, cannot_open(errno));
    return fd;
}

// Permission bits as chmod takes them, in at least three digits: 0100444 gives "444" and a mode of
// 4 gives "004".
std::string octal_mode(mode_t mode) {
    char digits[8];
    auto end = std::to_chars(digits, digits + sizeof digits, mode & 07777, 8).ptr;
    std::string text(digits, end);
    return std::string(text.size() < 3 ? 3 - text.size() : 0, '0') + text;
}

// A file its owner protected from writing stays as it is, as a write to
// it would fail; root, whom no permission stops, is asked the same.
void refuse_write_protected(const std::string& name, const std::string& path,
                            const struct stat& status, const std::string& remedy) {
    if (::access(path.c_str(), W_OK) == 0 && (status.st_mode & 0222) != 0) return;
    fail_run(name, "not written: it is write-protected (mode " + octal_mode(status.st_mode) +
                       "); " + remedy + ", or make it writable (chmod u+w)");
}

// The replaced file's mode, owner and group, as far as the user may give
// them; a private file stays private.
void carry_over_mode(int fd, const std::string& name, const struct stat& status) {
    // The owner is changed before the mode, since a change of owner can clear the set-user and
    // set-group bits. A user who may not give the file away still tries for the group, and a
    // failure there is accepted.
    if (::fchown(fd, status.st_uid, status.st_gid) != 0) (void)!::fchown(fd, -1, status.st_gid);
    if (::fchmod(fd, status.st_mode & 07777) != 0) fail_run(name, cannot_open(errno));
}

// A file of this size or more that an output replaces is held open across
// the rename and let go of in the background: the rename would free its
// pages on the way (tens of milliseconds for a hundred megabytes).
constexpr long long kFreedInBackground = 4LL << 20;

// The file at `path` held, where it is large enough to be worth it; -1 else.
int hold_replaced_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
        static_cast<long long>(status.st_size) >= kFreedInBackground) {
        return fd;
    }
    ::close(fd);
    return -1;
}

// ".NAME.talven-PID-N", the name cut so that the whole stays a name that
// the file system takes.
std::string temporary_name(const std::string& folder, const std::string& name) {
    std::string suffix =
        ".talven-" + std::to_string(::getpid()) + "-" + std::to_string(temporary_count++);
    // For process 1234 and count 0 the suffix ".talven-1234-0" has 14 characters, leaving 255 - 1
    // - 14 = 240 for the name; with the leading dot that makes 255 at most.
    const size_t room = kLongestName - 1 - suffix.size();
    return folder + "/." + name.substr(0, room) + suffix;
}

}  // namespace

ClosesFd::~ClosesFd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool ends_with(std::string_view text, std::string_view end) {
    // The length is tested first, as the subtraction would wrap for a text shorter than `end`.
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
        // A FIFO, such as the shell's <(command), can be read just once, so it is copied whole
        // like standard input.
        int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (from < 0) fail_run(shown, cannot_open(errno));
        ClosesFd close_from{from};
        OpenedFile file;
        file.name = shown;
        file.fd = spool(from, shown);
        file.regular = true;
        return file;
    }
    OpenedFile file = open_readable_file(path, {});
    if (!file.regular) {
        // A device never ends or cannot be read twice; talven-cli copies a
        // stream given as standard input.
        std::string cause = "talven-cli reads a file twice and needs a regular file; this is " +
                            file_kind(file) +
                            " (give it as standard input, -, to read it as a "
                            "stream)";
        ::close(file.fd);
        fail_run(shown, cause);
    }
    return file;
}

PendingOutput::~PendingOutput() {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty() && !committed) ::unlink(temporary.c_str());
    let_go_of_temporary_file(held);
}

void open_pending_output(const std::string& path, PendingOutput& output, const std::string& role,
                         const std::string& remedy) {
    output.name = path;
    output.path = path;
    if (path == "-") {
        output.fd = ::dup(1);
        if (output.fd < 0) fail_write("standard output", errno);
        return;
    }
    if (path.find('\0') != std::string::npos || path.empty()) {
        fail_run(path, cannot_open("not a file name"));
    }
    output.path = link_target(path);
    refuse_folder_as_output(path, output.path, role);
    struct stat status;
    const bool exists = ::stat(output.path.c_str(), &status) == 0;
    // A name the system does not take fails now, before any output lands.
    if (!exists && errno != ENOENT) fail_run(path, cannot_open(errno));
    if (exists && !S_ISREG(status.st_mode)) {
        output.fd = open_directly(path, output.path, status);
        return;
    }
    if (exists) refuse_write_protected(path, output.path, status, remedy);
    const std::string folder = folder_of(output.path);
    const std::string name = file_name_of(output.path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = temporary_name(folder, name);
        // Private until it has the mode of the file it replaces.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        exists ? 0600 : 0666);
        if (fd >= 0) {
            output.fd = fd;
            output.temporary = candidate;
            output.held = hold_temporary_file(candidate);
            if (exists) carry_over_mode(fd, path, status);
            return;
        }
        if (errno != EEXIST) fail_run(path, cannot_open(errno));
    }
    fail_run(path, cannot_open("no free name for a temporary file beside it"));
}

void commit_output(PendingOutput& output) {
    if (output.temporary.empty()) return;
    const int replaced = hold_replaced_file(output.path);
    if (::rename(output.temporary.c_str(), output.path.c_str()) != 0) {
        const int reason = errno;
        if (replaced >= 0) ::close(replaced);
        fail_run(output.name, cannot_write(reason));
    }
    if (replaced >= 0) close_in_background(replaced);
    output.committed = true;
    let_go_of_temporary_file(output.held);
    output.held = -1;
}

void refuse_writing_over_reads(const std::vector<RunFile>& reads,
                               const std::vector<PlannedOutput>& outputs) {
    std::vector<RunFile> earlier;
    for (const PlannedOutput& output : outputs) {
        if (output.path.empty()) continue;
        RunFile planned{output.role + " " + output.path, {}};
        const bool known = output.path == "-"
                               ? identify_descriptor(1, "standard output", planned.file)
                               : identify_file(output.path, planned.file);
        // A device takes what each output gives (/dev/null for two).
        if (known && !S_ISREG(planned.file.mode)) continue;
        auto refuse = [&](const std::string& other) {
            fail_run(output.path == "-" ? "standard output" : output.path,
                     "not written: " + same_file_as(other) + "; " + output.remedy);
        };
        for (const RunFile& read : reads) {
            if (known && same_file(read.file, planned.file)) refuse(read.role);
        }
        for (const RunFile& other : earlier) {
            // Outputs that do not exist yet have no identity to compare, so two of them clash by
            // name: OUTPUT and --map both given as new.pdb are refused here.
            if ((known && same_file(other.file, planned.file)) ||
                (output.path != "-" && other.file.name == output.path)) {
                refuse(other.role);
            }
        }
        planned.file.name = output.path;
        earlier.push_back(planned);
    }
}

std::string batch_output_name(const std::string& folder, const std::string& input,
                              const char* extension) {
    std::string name = file_name_of(input);
    if (ends_with(name, ".gz")) name.resize(name.size() - 3);
    for (std::string_view ending : kStructureEndings) {
        if (ends_with(name, ending) && name.size() > ending.size()) {
            name.resize(name.size() - ending.size());
            break;
        }
    }
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + name + extension;
}

std::string absolute_path(const std::string& path) {
    auto resolve = [](const std::string& name) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(name.c_str(), nullptr),
                                                             &std::free);
        return resolved ? std::string(resolved.get()) : std::string();
    };
    std::string whole = resolve(path);
    if (!whole.empty()) return whole;
    // An output not yet in its place: its folder exists.
    std::string folder = resolve(folder_of(path));
    if (folder.empty()) return path;
    // The root is left out, or "/" and "x.pdb" would give "//x.pdb".
    return (folder == "/" ? "" : folder) + "/" + file_name_of(path);
}
