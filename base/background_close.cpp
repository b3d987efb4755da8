#include "base/background_close.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

void wait_for(pid_t child) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void close_in_background(int fd) {
    // A child that makes a grandchild and ends at once, which this process
    // waits for (none is left unreaped); the grandchild, taken over by the
    // system, holds the last copy of `fd` until the child has ended, so the
    // child's end never frees the file. Only calls that are safe after a
    // fork of a process with threads: pipe, _Fork, read, close, _exit.
    const pid_t child = ::_Fork();
    if (child < 0) {
        ::close(fd);
        return;
    }
    if (child == 0) {
        int ended[2];
        if (::pipe(ended) != 0) ::_exit(0);
        const pid_t grandchild = ::_Fork();
        if (grandchild == 0) {
            ::close(ended[1]);
            char byte;
            // End of file once the child's end of the pipe has closed.
            while (::read(ended[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::close(fd);
            ::_exit(0);
        }
        ::close(fd);
        ::_exit(0);
    }
    ::close(fd);
    wait_for(child);
}
