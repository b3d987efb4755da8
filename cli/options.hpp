// The command line of talven-cli.
#pragma once

#include <string>
#include <vector>

#include "base/fail.hpp"
#include "copies/named_symmetry.hpp"

struct CliOptions {
    std::vector<std::string> inputs;  // one, or several with a folder
    std::string output;               // "-" for standard output; empty with a folder
    std::string folder;               // -d: the folder of a batch's outputs
    std::string ops;                  // --ops: an operator file
    int kind = 0;                     // --kind: 1 rotations, 2 with translations
    bool classic = false;             // the dialogue's output, byte for byte
    // --format: "pdb" or "cif"; "auto", PDB where the format holds the
    // output and else mmCIF, the extension added; else by OUTPUT's name.
    std::string format;
    // --altloc A: only blank and A positions, as --classic keeps them; by
    // default each atom's blank or A position, else its first one.
    std::string altloc;
    // --keep-segids: the input's segment identifiers (PDB columns 73-76)
    // where it gives them, in place of chain and segment number.
    bool keep_segids = false;
    // Operators from the structure itself (one source per run).
    std::string assembly;  // --assembly ID
    bool crystal = false;  // --crystal
    double around = 0;     // --around D
    bool around_given = false;
    std::string near;  // --near SEL: neighbours of the part SEL names
    // --keep-overlaps: every copy whole, also an atom that copies place on
    // one spot (by default written once, the occupancies added).
    bool keep_overlaps = false;

    bool ncs = false;       // --ncs
    bool list = false;      // --list: what the file holds, no output
    std::string write_ops;  // --write-ops FILE
    std::string map;        // --map FILE: the segment map
    std::string pml;        // --pml FILE: a PyMOL script that loads the output
    std::string object;     // --object NAME: the script's object; the input's name by default
    bool quiet = false;
    int jobs = 1;  // workers of a batch
    // A batch over a mirror of the archive, on one machine or many.
    std::string files_from;   // --files-from FILE: more inputs, one a line; "-" standard input
    std::string relative_to;  // --relative-to DIR: outputs keep the inputs' folders below DIR
    // --update: pass over an output newer than its input's content and
    // status (an rsync -a that keeps older times changes the status).
    bool update = false;
    // --prune: "list" or "remove" the outputs whose input is gone from
    // below --relative-to; empty for none.
    std::string prune;
    unsigned long shard_part = 0;   // --shard K/N: K, 1-based; 0 for the whole batch
    unsigned long shard_count = 0;  // N
    std::string report;             // --report FILE: one JSON line per input; "-" standard output
    // --symmetry NAME, --center X,Y,Z, --axis X,Y,Z: copies of a group
    // named by the user, for a structure that carries none.
    bool symmetry_given = false;
    NamedSymmetry symmetry;
};

// What parsing ended in: options to run with, or an exit status after help,
// the version or a usage error has been written.
struct ParsedCommandLine {
    CliOptions options;
    bool run = false;
    int status = kExitDone;
};

ParsedCommandLine parse_command_line(int argc, char** argv);

// Whether `output` is a file name that --format auto may complete: not
// standard output, and not ending in .pdb, .ent, .cif, .mmcif or .gz.
bool names_no_form(const std::string& output);

// Whether `output` is written as mmCIF: --format cif says so, or the name
// ends in .cif, .mmcif or either with .gz. (--format auto decides once the
// structure is read.)
bool writes_mmcif(const CliOptions& options, const std::string& output);
