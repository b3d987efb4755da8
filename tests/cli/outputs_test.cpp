// Where the outputs of a run land, and what is left when it cannot finish:
// devices, FIFOs and links as outputs, modes kept, outputs that land
// together, a disk that fills and signals mid-write, for talven-cli and the
// talven dialogue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace {

class Outputs : public ProgramRun {
  protected:
    mode_t mode(const std::string& name) {
        struct stat status;
        EXPECT_EQ(::lstat((dir / name).c_str(), &status), 0) << name;
        return status.st_mode;
    }
    // The bytes talven-cli writes for the example into a regular file.
    std::string example_output(const std::string& options = "") {
        RunResult r = sh("\"$TALVEN_CLI\" -q " + options + " two.pdb reference.pdb");
        EXPECT_EQ(r.status, 0) << r.err;
        std::string bytes = file("reference.pdb");
        std::filesystem::remove(dir / "reference.pdb");
        return bytes;
    }
};

// A structure of `atoms` atoms and a file of `count` operators: together
// an output of hundreds of megabytes, written for long enough to be
// interrupted.
void put_large_run(const std::string& folder, int atoms, int count) {
    std::string pdb;
    char line[96];
    for (int k = 0; k < atoms; ++k) {
        std::snprintf(line, sizeof line,
                      "ATOM  %5d  CA  GLY %c%4d    %8.3f%8.3f%8.3f  1.00 20.00           C\n",
                      k % 99999 + 1, 'A' + k / 5000 % 26, k % 5000 / 2 + 1, k % 97 * 0.5,
                      k % 89 * 0.25, k % 83 * 0.125);
        pdb += line;
    }
    write_file(folder + "/big.pdb", pdb);
    std::string ops = std::to_string(count) + "\n";
    for (int k = 0; k < count; ++k) ops += "1 0 0 0\n0 1 0 0\n0 0 1 " + std::to_string(k) + "\n";
    write_file(folder + "/ops.txt", ops);
}

struct Interrupted {
    int status = -1;  // 128 + the signal, as a shell gives it
    std::string err;
    bool caught = false;  // the signal came while the output was being written
};

// Runs `argv` in `dir` (answers on standard input) and sends `signal` once
// a file of `folder` whose name `watched` accepts holds `bytes` bytes or more.
template <class Watched>
Interrupted interrupt_when_written(const std::string& dir, const std::string& folder,
                                   const std::vector<std::string>& argv, const std::string& answers,
                                   int signal, long long bytes, Watched watched) {
    TempDir harness;
    write_file(harness / "stdin", answers);
    pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        int in = ::open((harness / "stdin").c_str(), O_RDONLY);
        int out = ::open("/dev/null", O_WRONLY);
        int err = ::open((harness / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Interrupted result;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int wait_status = 0;
    while (!result.caught && std::chrono::steady_clock::now() < give_up) {
        if (::waitpid(child, &wait_status, WNOHANG) == child) break;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            const std::string name = entry.path().filename().string();
            if (!watched(name)) continue;
            if (static_cast<long long>(entry.file_size(ignored)) >= bytes) {
                ::kill(child, signal);
                result.caught = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    if (result.caught || std::chrono::steady_clock::now() >= give_up) {
        if (!result.caught) ::kill(child, SIGKILL);
        ::waitpid(child, &wait_status, 0);
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.err = read_file(harness / "stderr");
    return result;
}

bool ends_in_whole_line(const std::string& text) {
    return text.empty() || text.back() == '\n';
}

// --- outputs that are not regular files -------------------------------------

TEST_F(Outputs, devices_and_fifos_are_written_into_never_replaced) {
    put("two.pdb", read_file(kExamples + "/two_chains.pdb"));
    put("ops.txt", read_file(kExamples + "/ops_rot.txt"));
    const std::string expected = example_output();
    // A FIFO of the folder, read by cat while the run writes into it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    RunResult r =
        sh("{ cat fifo > got.pdb & }; \"$TALVEN_CLI\" -q two.pdb fifo; s=$?; wait; exit $s");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(S_ISFIFO(mode("fifo")));
    EXPECT_EQ(file("got.pdb"), expected);

    // /dev/null and /dev/full, for every output a run writes.
    r =
        sh("\"$TALVEN_CLI\" --ops ops.txt --kind 1 --map /dev/null --pml /dev/null "
           "--write-ops /dev/null two.pdb /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("; wrote /dev/null\n"), std::string::npos) << r.err;
    struct stat status;
    ASSERT_EQ(::stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    r = sh("\"$TALVEN_CLI\" -q two.pdb /dev/full");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven-cli: /dev/full: cannot write: No space left on device\n");

    // A character device made here (root only), also as a batch's output.
    if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "no device can be made here (mknod needs root)";
    }
    std::filesystem::create_directories(dir / "D");
    ASSERT_EQ(::mknod((dir / "D/two.pdb").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    for (const char* command :
         {"\"$TALVEN_CLI\" -q --map null two.pdb null", "\"$TALVEN_CLI\" -q -d D two.pdb"}) {
        SCOPED_TRACE(command);
        r = sh(command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(S_ISCHR(mode("null")));
        EXPECT_TRUE(S_ISCHR(mode("D/two.pdb")));
    }
}

// --- replacing a regular file ----------------------------------------------

TEST_F(Outputs, a_replaced_file_keeps_its_mode_and_a_link_stays) {
    put("two.pdb", read_file(kExamples + "/two_chains.pdb"));
    const std::string expected = example_output();
    for (mode_t kept : {0600, 0640, 0664}) {
        SCOPED_TRACE(kept);
        put("out.pdb", "old\n");
        ASSERT_EQ(::chmod((dir / "out.pdb").c_str(), kept), 0);
        RunResult r = sh("umask 022; \"$TALVEN_CLI\" -q two.pdb out.pdb --map out.map");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(file("out.pdb"), expected);
        EXPECT_EQ(mode("out.pdb") & 07777, kept);
        EXPECT_EQ(mode("out.map") & 07777, 0644u);  // new: as the umask gives
    }
    // A new file as the umask gives.
    RunResult r = sh("umask 027; \"$TALVEN_CLI\" -q two.pdb new.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode("new.pdb") & 07777, 0640u);

    // A write-protected file is not replaced, whoever runs.
    put("ro.pdb", "protected\n");
    ASSERT_EQ(::chmod((dir / "ro.pdb").c_str(), 0444), 0);
    r = sh("\"$TALVEN_CLI\" -q two.pdb ro.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "talven-cli: ro.pdb: not written: it is write-protected (mode 444); give OUTPUT "
              "another name, or make it writable (chmod u+w)\n");
    EXPECT_EQ(file("ro.pdb"), "protected\n");

    // A link stays a link; its target (here in another folder) is replaced,
    // and a dangling link's target is made.
    std::filesystem::create_directories(dir / "real");
    put("real/target.pdb", "old\n");
    std::filesystem::create_symlink("real/target.pdb", dir / "link.pdb");
    std::filesystem::create_symlink("real/new.pdb", dir / "dangling.pdb");
    for (const char* link : {"link.pdb", "dangling.pdb"}) {
        r = sh(std::string("\"$TALVEN_CLI\" -q two.pdb ") + link);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(S_ISLNK(mode(link)));
        EXPECT_EQ(file(link), expected);
    }
    EXPECT_EQ(file("real/target.pdb"), expected);
    EXPECT_EQ(file("real/new.pdb"), expected);
}

// A large file replaced is let go of beside the run: the output is whole
// at once, nothing else is left in the folder, and a second name of the
// old file still holds it whole.
TEST_F(Outputs, a_large_file_replaced_is_gone_and_a_second_name_keeps_it) {
    put("two.pdb", read_file(kExamples + "/two_chains.pdb"));
    const std::string expected = example_output();
    const std::string old(9 << 20, 'o');
    put("out.pdb", old);
    ASSERT_EQ(::chmod((dir / "out.pdb").c_str(), 0640), 0);
    RunResult r = cli("-q two.pdb out.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("out.pdb"), expected);
    EXPECT_EQ(mode("out.pdb") & 07777, 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>({"out.pdb", "two.pdb"}));

    put("linked.pdb", old);
    std::filesystem::create_hard_link(dir / "linked.pdb", dir / "second.pdb");
    r = cli("-q two.pdb linked.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("linked.pdb"), expected);
    EXPECT_EQ(file("second.pdb"), old);
}

TEST_F(Outputs, the_longest_name_the_system_takes) {
    put("two.pdb", read_file(kExamples + "/two_chains.pdb"));
    const std::string name = std::string(251, 'n') + ".pdb";
    RunResult r = sh("\"$TALVEN_CLI\" -q two.pdb " + name + " --map " + name + ".m");
    EXPECT_EQ(r.status, 2);  // a map name of 257 characters is too long
    EXPECT_EQ(entries(), std::vector<std::string>({"two.pdb"}));
    r = sh("\"$TALVEN_CLI\" -q two.pdb " + name);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries(), std::vector<std::string>({name, "two.pdb"}));
}

// OUTPUT, map, script and operator file land together or not at all.
TEST_F(Outputs, the_outputs_of_a_run_land_together) {
    put("two.pdb", read_file(kExamples + "/two_chains.pdb"));
    put("ops.txt", read_file(kExamples + "/ops_rot.txt"));
    struct Case {
        const char* options;
        const char* err;
    };
    const Case cases[] = {
        {"--map missing/out.map",
         "talven-cli: missing/out.map: cannot open: No such file or "
         "directory\n"},
        {"--pml /dev/full", "talven-cli: /dev/full: cannot write: No space left on device\n"},
        {"--ops ops.txt --kind 1 --map out.map --write-ops /dev/full",
         "talven-cli: /dev/full: cannot write: No space left on device\n"},
    };
    for (const Case& c : cases) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.options) + (existing ? " over existing files" : ""));
            if (existing) {
                put("out.pdb", "keep\n");
                put("out.map", "keep map\n");
            }
            std::vector<std::string> before = entries();
            RunResult r = sh(std::string("\"$TALVEN_CLI\" -q ") + c.options + " two.pdb out.pdb");
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(entries(), before);
            if (existing) {
                EXPECT_EQ(file("out.pdb"), "keep\n");
                EXPECT_EQ(file("out.map"), "keep map\n");
            }
            std::filesystem::remove(dir / "out.pdb");
            std::filesystem::remove(dir / "out.map");
        }
    }
    // All four, whole, and the script loads the output by its full path.
    RunResult r =
        sh("\"$TALVEN_CLI\" -q --ops ops.txt --kind 1 --map m.tsv --pml s.pml --write-ops o.txt "
           "two.pdb out.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries(), std::vector<std::string>(
                             {"m.tsv", "o.txt", "ops.txt", "out.pdb", "s.pml", "two.pdb"}));
    EXPECT_NE(file("s.pml").find(std::filesystem::canonical(dir.path).string() + "/out.pdb"),
              std::string::npos);
}

// --- a run that cannot finish ----------------------------------------------

TEST_F(Outputs, talven_cli_interrupted_leaves_no_temporary_file) {
    put_large_run(dir.path, 20000, 400);
    ASSERT_EQ(sh("gzip -1 -c big.pdb > big2.pdb.gz").status, 0);
    std::filesystem::create_directories(dir / "D");
    put("out.pdb", "keep\n");
    put("out.map", "keep map\n");
    const std::vector<std::string> before = entries();
    const std::vector<std::string> one = {TALVEN_CLI_EXE, "-q",     "--ops", "ops.txt",
                                          "--kind",       "2",      "--map", "out.map",
                                          "big.pdb",      "out.pdb"};
    const std::vector<std::string> batch = {TALVEN_CLI_EXE, "-q", "--ops",   "ops.txt",
                                            "--kind",       "2",  "-j",      "2",
                                            "-d",           "D",  "big.pdb", "big2.pdb.gz"};
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool in_batch : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (in_batch ? " in a batch" : ""));
            Interrupted run = interrupt_when_written(
                dir.path, in_batch ? dir / "D" : dir.path, in_batch ? batch : one, "", signal,
                1 << 20, [](const std::string& name) { return name[0] == '.'; });
            EXPECT_TRUE(run.caught) << "the run ended before it was interrupted";
            EXPECT_EQ(run.status, 128 + signal) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(entries(), before);
            EXPECT_TRUE(std::filesystem::is_empty(dir / "D"));
            EXPECT_EQ(file("out.pdb"), "keep\n");
            EXPECT_EQ(file("out.map"), "keep map\n");
        }
    }
}

// The dialogue writes in place: what a full disk or an interrupt leaves is
// the whole lines written before, and the report says how many bytes.
TEST_F(Outputs, dialogue_cut_short_keeps_whole_lines) {
    put_large_run(dir.path, 20000, 400);
    const std::string answers = "big.pdb\nout.pdb\n1\nops.txt\n2\n";
    auto expect_whole_lines = [&](const std::string& err, const std::string& before) {
        const std::string kept = file("out.pdb");
        EXPECT_TRUE(ends_in_whole_line(kept));
        EXPECT_GT(kept.size(), 0u);
        EXPECT_EQ(err, before + "kept " + std::to_string(kept.size()) + " bytes of whole lines\n");
        // The lines kept are those of the complete run.
        EXPECT_EQ(kept.substr(0, 80).rfind("ATOM      1  CA  GLY A   1", 0), 0u)
            << kept.substr(0, 80);
    };
    // A file size limit stops the writes half-way, as a full disk does.
    RunResult r = run_shell(dir.path, answers, "trap '' XFSZ; ulimit -f 64; exec \"$TALVEN\"");
    EXPECT_EQ(r.status, 2);
    expect_whole_lines(r.err, "talven: out.pdb: cannot write: File too large; ");
    EXPECT_EQ(file("out.pdb").size() / 512, 63u);

    // A full disk: a small file system mounted here, where root may.
    std::filesystem::create_directories(dir / "small");
    if (sh("mount -t tmpfs -o size=256k tmpfs small 2>/dev/null").status == 0) {
        struct Unmounts {
            std::string path;
            ~Unmounts() { ::umount(path.c_str()); }
        } unmounts{dir / "small"};
        r = run_shell(dir.path, "big.pdb\nsmall/out.pdb\n1\nops.txt\n2\n");
        const std::string kept = file("small/out.pdb");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(ends_in_whole_line(kept));
        EXPECT_EQ(r.err, "talven: small/out.pdb: cannot write: No space left on device; kept " +
                             std::to_string(kept.size()) + " bytes of whole lines\n");
        std::filesystem::remove(dir / "small/out.pdb");
        // talven-cli leaves nothing there.
        r = sh("\"$TALVEN_CLI\" -q --ops ops.txt --kind 2 big.pdb small/out.pdb");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "talven-cli: small/out.pdb: cannot write: No space left on device\n");
        EXPECT_TRUE(std::filesystem::is_empty(dir / "small"));
    }

    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        put("out.pdb", std::string(100, 'x'));
        Interrupted run =
            interrupt_when_written(dir.path, dir.path, {TALVEN_EXE}, answers, signal, 1 << 20,
                                   [](const std::string& name) { return name == "out.pdb"; });
        EXPECT_TRUE(run.caught) << "the run ended before it was interrupted";
        EXPECT_EQ(run.status, 128 + signal);
        expect_whole_lines(run.err, "talven: out.pdb: interrupted; ");
    }
}

}  // namespace
