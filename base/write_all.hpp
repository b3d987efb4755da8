// Writing a whole block to a file descriptor, retried where a signal cut a
// write short.
#pragma once

#include <sys/uio.h>

#include <cstddef>

// 0 when every byte was written, else the errno of the refusal (ENOSPC for
// a write that takes no byte).
int write_all(int fd, const char* bytes, size_t size);

// The same, telling in `written` how many bytes went out before a refusal.
int write_all(int fd, const char* bytes, size_t size, size_t& written);

// The same at a file offset, leaving the file position where it was.
int pwrite_all(int fd, const char* bytes, size_t size, long long offset);

// The same for `count` blocks written one after the other from `offset`, in
// one call where the system takes them all, telling in `written` how many
// bytes went out before a refusal; `blocks` is used up.
int pwritev_all(int fd, iovec* blocks, int count, long long offset, size_t& written);
