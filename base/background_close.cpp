#include "base/background_close.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

void wait_for(pid_t child) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Every descriptor but `a` and `b`: the grandchild holds no pipe or file
// of the run open (a reader of the run's output waits for none of it).
void close_all_but(int a, int b) {
    const unsigned low = static_cast<unsigned>(std::min(a, b));
    const unsigned high = static_cast<unsigned>(std::max(a, b));
    if (low > 0) ::close_range(0, low - 1, 0);
    if (high > low + 1) ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0U, 0);
}

// The grandchild: waits until the child has ended (the pipe's end of
// file), then closes `fd`, the file's last copy.
[[noreturn]] void let_go_after_child(int fd, int ended) {
    close_all_but(fd, ended);
    char byte;
    while (::read(ended, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
    ::_exit(0);
}

}  // namespace

void close_in_background(int fd) {
    // A child that makes a grandchild and ends at once, which this process
    // waits for (none is left unreaped); the grandchild, taken over by the
    // system, holds the last copy of `fd` until the child has ended, so the
    // child's end never frees the file. Both start with every signal
    // blocked, so that none runs this process's handlers (an interrupt's
    // removals) on their copy of its state, and make only calls that are
    // safe after a fork of a process with threads.
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    const pid_t child = ::_Fork();
    if (child == 0) {
        int ended[2];
        if (::pipe(ended) != 0) ::_exit(0);
        const pid_t grandchild = ::_Fork();
        if (grandchild == 0) {
            ::close(ended[1]);
            let_go_after_child(fd, ended[0]);
        }
        ::_exit(0);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(fd);
    if (child > 0) wait_for(child);
}
