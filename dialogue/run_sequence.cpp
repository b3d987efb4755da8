#include "dialogue/run_sequence.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "base/fail.hpp"
#include "base/interrupts.hpp"
#include "coords/atom_table.hpp"
#include "copies/expand.hpp"
#include "dialogue/terminal.hpp"
#include "io/free_format.hpp"
#include "io/open_file.hpp"
#include "io/output_buffer.hpp"
#include "load/loader.hpp"
#include "pdb/classic_lines.hpp"

namespace {

// A standard stream that the caller closed is held by /dev/null opened the
// wrong way round, so that its use fails with a report instead of landing
// in a coordinate file that the run opens under its number.
void hold_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) ::close(held);
    }
}

std::string file_name(const NameField& field, std::string_view which) {
    std::string name = name_of(field);
    if (name.empty()) fail_run(which, "no file name was given");
    return name;
}

void ask_name(Source& terminal, std::string_view prompt, NameField& field, std::string_view what) {
    put_line(prompt);
    read_name(terminal, field, what);
    put_line(" ");
}

}  // namespace

int run_talven() {
    hold_closed_standard_streams();
    // A terminal that has gone away gives a write error and a report, not a
    // silent death.
    std::signal(SIGPIPE, SIG_IGN);
    clean_up_on_interrupts("talven");
    Source terminal = open_source(0, "standard input");

    put_line("---------------- Welcome To TALVEN -----------------");
    put_line(" ");
    put_line("   This program fixes a PDB file for use in pymol   ");
    put_line(" ");

    NameField pdbin;
    NameField pdbout;
    NameField symfil;
    pdbin.fill(' ');
    pdbout.fill(' ');
    symfil.fill(' ');
    ask_name(terminal, "Enter the name of the PDB file to fix.", pdbin, "the input file name");
    ask_name(terminal, "Enter the name of the output PDB file.", pdbout, "the output file name");

    std::string input_name = file_name(pdbin, "input file");
    std::string output_name = file_name(pdbout, "output file");
    OpenedFile input = open_input_file(input_name, {});
    OpenedFile output = open_output_file(output_name, {&input});

    AtomTable table = load_atoms(input.fd, input_name);
    int nseg = 1;

    put_line("Do you want to apply symmetry rotations to the file?");
    put_line("YES                                      --- ENTER 1");
    put_line("NO                                       --- ENTER 2");
    put_line(" ");
    int symans = 0;  // a null answer takes the plain path
    read_int(terminal, symans, "the answer to the symmetry question");
    put_line(" ");

    OutputBuffer out = open_output_buffer(output.fd, output_name, output.refused_errno);
    write_in_place(out, "talven: " + printable(output_name) + ": ");
    if (symans == 1) {
        ask_name(terminal, "Enter the name of the symmetry file.", symfil,
                 "the symmetry file name");
        put_line("Does the symmetry file contain:");
        put_line("Rotations ONLY                         --- ENTER 1");
        put_line("Rotations AND Translations             --- ENTER 2");
        put_line(" ");
        int symkind = 0;  // a null answer is refused like 0
        read_int(terminal, symkind, "the kind of the symmetry file");
        put_line(" ");
        if (symkind < 1 || symkind > 2) {
            // A normal stop: nothing has been written, the operator file is
            // not opened, and the files close with the process.
            put_line("ERROR: Invalid choice. You entered ", symkind);
            return 0;
        }
        std::string operator_name = file_name(symfil, "symmetry file");
        expand_by_symmetry(operator_name, symkind, table, out, nseg, {&input, &output});
    } else {
        write_copy(out, table, nseg);
    }

    ::close(input.fd);
    finish_output(out);
    release_table(table);
    return 0;
}
