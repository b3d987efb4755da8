/*
 * Repeats write, pwrite and pwritev until the whole request is taken, since one call may accept
 * only part of it. Each loop advances by the count returned, tries again after EINTR, and hands
 * any other error back as its errno value. An OutputChange on the descriptor stays in scope for
 * the whole of each loop.
 */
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

int pwritev_all(int fd, iovec* blocks, int count, long long offset, size_t& written) {
    written = 0;
    const OutputChange change(fd);
    for (;;) {
        // Empty blocks are passed over first, so a zero from pwritev means no progress on real
        // bytes.
        for (; count > 0 && blocks->iov_len == 0; --count) ++blocks;
        if (count == 0) return 0;
        ssize_t n = ::pwritev(fd, blocks, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        offset += n;
        written += static_cast<size_t>(n);
        size_t left = static_cast<size_t>(n);
        // With blocks of 10 and 20 bytes and n = 15, left drops to 5 and the second block resumes
        // 5 bytes in with 15 to go.
        for (; count > 0 && left >= blocks->iov_len; --count, ++blocks) left -= blocks->iov_len;
        if (count > 0) {
            blocks->iov_base = static_cast<char*>(blocks->iov_base) + left;
            blocks->iov_len -= left;
        }
    }
}
