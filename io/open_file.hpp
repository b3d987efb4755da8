// Opening the files a run names. No file is opened twice in one run, under
// whatever name: files are told apart by device and inode.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <string_view>

struct OpenedFile {
    int fd = -1;
    std::string name;  // as typed, without its trailing blanks
    dev_t device = 0;
    ino_t inode = 0;
    int refused_errno = 0;  // why writing was refused, when opened for reading alone
    bool regular = false;   // a regular file, not a pipe, device or socket
    mode_t mode = 0;        // its type and permissions
};

// A file that must exist and be readable: the input coordinates (which must
// also be readable again from its first line) and the operator file.
OpenedFile open_input_file(std::string_view name, std::initializer_list<const OpenedFile*> open);
OpenedFile open_operator_file(std::string_view name, std::initializer_list<const OpenedFile*> open);

// Opens a file for reading, as the two above do, without asking for a
// regular file.
OpenedFile open_readable_file(std::string_view name, std::initializer_list<const OpenedFile*> open);

// What a file that is not a regular file is, in a user's words: "a pipe",
// "a terminal", ...
std::string file_kind(const OpenedFile& file);

// One file under two names: the same device and inode. A file whose status
// is not known (mode 0) is no other file.
bool same_file(const OpenedFile& a, const OpenedFile& b);

// Device, inode and mode of the file a path names, or of an open
// descriptor, without opening it; false when there is none.
bool identify_file(std::string_view name, OpenedFile& file);
bool identify_descriptor(int fd, std::string_view name, OpenedFile& file);

// The output coordinates: an existing file is opened with its content
// untouched, a missing one is created empty. Opened for reading and
// writing; where the permissions refuse that, for reading alone (the first
// write then fails), else for writing alone.
OpenedFile open_output_file(std::string_view name, std::initializer_list<const OpenedFile*> open);
