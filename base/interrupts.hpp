// What a run leaves behind when SIGINT, SIGTERM or SIGHUP ends it: its
// temporary files are removed, and an output written in place is cut back
// to its last whole line; then the signal ends the process as it would
// have without these (status 128+N). Only SIGKILL leaves more. A mapped
// input cut short while it is read (SIGBUS) ends the run the same way, with
// the report "<program>: <file>: the file changed while it was being read"
// and status 2.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string_view>

// Installs the handlers; once, at the start of `program`.
void clean_up_on_interrupts(std::string_view program);

// A mapped input, so that a fault in its pages is reported as its change:
// the number of its slot, or -1 when none is free (a fault then ends the
// process as the system would).
int hold_mapped_input(const void* begin, size_t size, std::string_view file);
void let_go_of_mapped_input(int slot);

// A temporary file that an interrupt removes, until it is let go: the
// number of its slot, or -1 when none is free (it is then left behind).
int hold_temporary_file(std::string_view path);
void let_go_of_temporary_file(int slot);

// The output written in place (one per run): from the first note on, an
// interrupt cuts it to the last length noted, the whole lines written, and
// writes "<report> kept N bytes of whole lines" on standard error.
void note_output_in_place(int fd, std::string_view report);
void note_whole_output_length(long long length);
void forget_output_in_place();

// Every change to the output written in place (a write, a cut of its
// length) is made while one of these is held, on any thread: an interrupt
// lets none begin once its clean-up has and waits for those under way, so
// that the file it cuts holds no byte past the length it reports. For any
// other descriptor it does nothing.
struct OutputChange {
    explicit OutputChange(int fd);
    ~OutputChange();
    OutputChange(const OutputChange&) = delete;
    OutputChange& operator=(const OutputChange&) = delete;
    bool held = false;
    sigset_t before;  // this thread's signal mask before
};
