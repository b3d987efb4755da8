// An interrupt while another thread writes the output in place: the file
// it leaves holds exactly the bytes its report names.
#include "base/interrupts.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "base/write_all.hpp"
#include "test_support.hpp"

namespace {

// In a child: a thread writes whole lines without end while the main
// thread, which writes nothing, takes SIGINT once a few blocks are out.
[[noreturn]] void write_until_interrupted(const std::string& path, int err) {
    ::dup2(err, 2);
    clean_up_on_interrupts("talven");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) ::_exit(127);
    note_output_in_place(fd, "talven: out.pdb: ");
    note_whole_output_length(0);
    static std::atomic<long long> written{0};
    std::thread([fd] {
        const std::string block(1 << 20, '\n');
        for (;;) {
            if (write_all(fd, block.data(), block.size()) != 0) ::_exit(126);
            written += static_cast<long long>(block.size());
            note_whole_output_length(written.load());
        }
    }).detach();
    while (written.load() < 4 << 20) std::this_thread::yield();
    std::raise(SIGINT);
    ::_exit(125);
}

TEST(Interrupts, CutWaitsForTheThreadStillWriting) {
    TempDir dir;
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(trial);
        const std::string path = dir / "out.pdb";
        const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(err, 0);
        const pid_t child = ::fork();
        if (child == 0) write_until_interrupted(path, err);
        ::close(err);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGINT);
        const auto kept = std::filesystem::file_size(path);
        EXPECT_EQ(read_file(dir / "err"), "talven: out.pdb: interrupted; kept " +
                                              std::to_string(kept) + " bytes of whole lines\n");
    }
}

}  // namespace
