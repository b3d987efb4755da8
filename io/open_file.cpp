/*
 * Opens files by name and notes their device, inode and mode, so that one file under two names is
 * recognised. The openers pass the name through checked_path, open it, and let check_opened
 * compare it with the files the caller lists in `open`. Failures go to fail_open while there is no
 * descriptor, and to refuse_opened, which closes it, once there is one. The identify functions
 * fill in the same fields without opening anything, for use with same_file. A descriptor that is
 * returned is the caller's to close.
 */
#include "io/open_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fail.hpp"

namespace {

[[noreturn]] void fail_open(std::string_view name, int reason) {
    fail_run(name, cannot_open(reason));
}

std::string checked_path(std::string_view name) {
    // The system call reads the path only up to its first NUL, so "a\0b" would open the file "a".
    if (name.find('\0') != std::string_view::npos) {
        fail_run(name, cannot_open("a file name cannot hold a NUL byte"));
    }
    return std::string(name);
}

// A file that was opened and is refused is closed first: talven-cli goes
// on with other files.
[[noreturn]] void refuse_opened(OpenedFile& file, const std::string& cause) {
    ::close(file.fd);
    // The system may give the same number to the next file opened, so the closed one must not stay
    // in the record.
    file.fd = -1;
    fail_run(file.name, cause);
}

// The reason is passed by value and made into text before the other overload closes the file, so
// close cannot overwrite it through errno.
[[noreturn]] void refuse_opened(OpenedFile& file, int reason) {
    refuse_opened(file, cannot_open(reason));
}

void note_status(OpenedFile& file, const struct stat& status) {
    file.device = status.st_dev;
    file.inode = status.st_ino;
    file.regular = S_ISREG(status.st_mode);
    file.mode = status.st_mode;
}

// Fills in device and inode, and refuses a directory and a file that this
// run already holds open.
void check_opened(OpenedFile& file, std::initializer_list<const OpenedFile*> open) {
    struct stat status;
    // Asks the descriptor, not the path, so the answer is about the file really opened even if the
    // name has come to mean another since.
    if (::fstat(file.fd, &status) != 0) refuse_opened(file, errno);
    // Opening a directory for reading alone succeeds, so it has to be refused here.
    if (S_ISDIR(status.st_mode)) refuse_opened(file, EISDIR);
    // Must come before the loop: same_file compares these fields, and a mode still 0 would match
    // nothing.
    note_status(file, status);
    for (const OpenedFile* other : open) {
        if (same_file(*other, file)) {
            refuse_opened(
                file, cannot_open(same_file_as(other->name) + ", which this run already has open"));
        }
    }
}

}  // namespace

// Opened without blocking, so that a named pipe with no writer cannot hang
// the run at its opening; reads block as usual afterwards.
OpenedFile open_readable_file(std::string_view name,
                              std::initializer_list<const OpenedFile*> open) {
    OpenedFile file;
    file.name = std::string(name);
    std::string path = checked_path(name);
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) fail_open(name, errno);
    check_opened(file, open);
    int flags = ::fcntl(file.fd, F_GETFL);
    // Clears one bit of the flags just read, so that the other status flags stay as they were.
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        refuse_opened(file, errno);
    }
    return file;
}

// The terminal test needs file.fd. The identify functions do not set it, so a record filled by
// them alone calls a terminal "a character device".
std::string file_kind(const OpenedFile& file) {
    if (S_ISFIFO(file.mode)) return "a pipe";
    if (S_ISSOCK(file.mode)) return "a socket";
    if (S_ISBLK(file.mode)) return "a block device";
    if (S_ISCHR(file.mode)) return ::isatty(file.fd) ? "a terminal" : "a character device";
    return "not a regular file";
}

bool same_file(const OpenedFile& a, const OpenedFile& b) {
    return a.mode != 0 && b.mode != 0 && a.device == b.device && a.inode == b.inode;
}

// stat follows symbolic links, so a link and its target count as one file. On failure only the
// name is set; in a fresh record the mode stays 0, and same_file then matches it with nothing.
bool identify_file(std::string_view name, OpenedFile& file) {
    file.name = std::string(name);
    struct stat status;
    if (name.find('\0') != std::string_view::npos ||
        ::stat(std::string(name).c_str(), &status) != 0) {
        return false;
    }
    note_status(file, status);
    return true;
}

bool identify_descriptor(int fd, std::string_view name, OpenedFile& file) {
    file.name = std::string(name);
    struct stat status;
    if (::fstat(fd, &status) != 0) return false;
    note_status(file, status);
    return true;
}

OpenedFile open_input_file(std::string_view name, std::initializer_list<const OpenedFile*> open) {
    OpenedFile file = open_readable_file(name, open);
    // The loader reads the input twice: a pipe cannot give its lines again,
    // and a device such as /dev/zero never ends.
    if (!file.regular) {
        refuse_opened(file, "talven reads its input twice and needs a regular file; this is " +
                                file_kind(file));
    }
    return file;
}

OpenedFile open_operator_file(std::string_view name,
                              std::initializer_list<const OpenedFile*> open) {
    return open_readable_file(name, open);
}

OpenedFile open_output_file(std::string_view name, std::initializer_list<const OpenedFile*> open) {
    OpenedFile file;
    file.name = std::string(name);
    std::string path = checked_path(name);
    // Without O_TRUNC, since check_opened runs only afterwards: truncating here would empty an
    // input file named again as the output before it could be refused.
    file.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (file.fd < 0) {
        int refused = errno;
        // Only a refusal of permission is worth a second try with fewer rights; a missing
        // directory, for example, is reported at once.
        if (refused != EACCES && refused != EROFS && refused != EPERM) fail_open(name, refused);
        file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file.fd >= 0) {
            file.refused_errno = refused;
        } else {
            // For a user bound by the permissions, a file of mode 0444 is opened by the call above
            // and keeps EACCES in refused_errno; one of mode 0222 gets here and leaves it 0. If
            // this fails too, the report gives the first reason: for a new file in a directory
            // closed to writing that is EACCES, not the ENOENT of the later tries, which create
            // nothing.
            file.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (file.fd < 0) fail_open(name, refused);
        }
    }
    check_opened(file, open);
    return file;
}
