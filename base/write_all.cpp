#include "base/write_all.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/interrupts.hpp"

int write_all(int fd, const char* bytes, size_t size) {
    size_t written = 0;
    return write_all(fd, bytes, size, written);
}

int write_all(int fd, const char* bytes, size_t size, size_t& written) {
    written = 0;
    const OutputChange change(fd);
    while (written < size) {
        ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        written += static_cast<size_t>(n);
    }
    return 0;
}

int pwrite_all(int fd, const char* bytes, size_t size, long long offset) {
    const OutputChange change(fd);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}
