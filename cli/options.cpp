// The only source file that sees CLI11: a header-only library, slow to
// build, chosen over cxxopts for its checks of option values and counts
// (sets of allowed values, options that need each other) and its messages.
#include "cli/options.hpp"

#include <CLI/CLI.hpp>
#include <iostream>

#include "base/fail.hpp"
#include "base/parts.hpp"
#include "base/write_all.hpp"

namespace {

constexpr const char* kDescription =
    "talven-cli [OPTIONS] INPUT OUTPUT\n"
    "talven-cli [OPTIONS] -d DIR INPUT...\n\n"
    "Prepares protein structures for PyMOL: every chain, ligand group and symmetry copy a "
    "segment of its own.";

constexpr const char* kFooter =
    "INPUT is a PDB or mmCIF file, plain or gzip-compressed; - is standard input.\n"
    "OUTPUT is a PDB file; - is standard output; a name ending in .gz is written\n"
    "compressed. The output appears whole or not at all.\n"
    "\n"
    "Examples:\n"
    "  talven-cli 1abc.cif.gz 1abc.pdb\n"
    "  talven-cli --ops ops.txt --kind 2 in.pdb copies.pdb\n"
    "  talven-cli -d fixed/ *.cif.gz\n"
    "\n"
    "Exit status: 0 done, 1 memory refused, 2 any other failure.";

void usage_error(const std::string& what) {
    std::string line = "talven-cli: " + what + "; try talven-cli --help\n";
    (void)write_all(2, line.data(), line.size());
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, char** argv) {
    ParsedCommandLine parsed;
    CliOptions& o = parsed.options;
    // A run bound to fewer cores (taskset, a container) gains nothing from more workers.
    o.jobs = static_cast<int>(usable_cores());

    CLI::App app{kDescription, "talven-cli"};
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("talven-cli ") + TALVEN_VERSION);
    app.add_option("FILES", o.inputs, "INPUT OUTPUT, or with -d the inputs")->required();
    auto* ops = app.add_option("--ops", o.ops, "operator file: one moved copy per operator")
                    ->type_name("FILE");
    auto* kind =
        app.add_option("--kind", o.kind, "1: rotations only, 2: rotations and translations")
            ->check(CLI::IsMember({1, 2}))
            ->type_name("1|2");
    ops->needs(kind);
    kind->needs(ops);
    auto* assembly = app.add_option("--assembly", o.assembly,
                                    "one copy per operator of the file's biological assembly ID, "
                                    "each moving the chains it names")
                         ->type_name("ID");
    auto* crystal =
        app.add_flag("--crystal", o.crystal, "one copy per operation of the crystal's space group");
    auto* around = app.add_option("--around", o.around,
                                  "the crystal neighbours: every copy with an atom within D "
                                  "angstrom of the structure")
                       ->type_name("D");
    auto* ncs =
        app.add_flag("--ncs", o.ncs, "the NCS copies that the file describes but does not hold");
    auto* list = app.add_flag("--list", o.list,
                              "say what the file holds (assemblies, space group and cell, NCS); "
                              "no OUTPUT");
    app.add_option("--write-ops", o.write_ops,
                   "write the chosen operators as an operator file of kind 2")
        ->type_name("FILE");
    app.add_option("--map", o.map, "write the segment map: one tab-separated line per segment")
        ->type_name("FILE");
    app.add_option("--pml", o.pml,
                   "write a PyMOL script that loads the output, selects every copy and chain "
                   "and colours every copy on its own")
        ->type_name("FILE");
    std::vector<CLI::Option*> sources = {ops, assembly, crystal, around, ncs, list};
    for (CLI::Option* a : sources) {
        for (CLI::Option* b : sources) {
            if (a != b) a->excludes(b);
        }
    }
    auto* classic =
        app.add_flag("--classic", o.classic,
                     "write exactly what the talven dialogue writes (no insertion codes, elements, "
                     "models, CRYST1 or END)");
    for (CLI::Option* source : {assembly, crystal, around, ncs}) classic->excludes(source);
    app.add_option("-d,--dir", o.folder, "write every INPUT to DIR/NAME.pdb")->type_name("DIR");
    app.add_option("-j,--jobs", o.jobs, "files converted at once (default: the number of cores)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
    app.add_flag("-q,--quiet", o.quiet, "no summary, no warnings, no progress");

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // --help and --version
        parsed.status = app.exit(e, std::cout, std::cerr);
        return parsed;
    } catch (const CLI::ParseError& e) {
        usage_error(e.what());
        parsed.status = 2;
        return parsed;
    }

    o.around_given = around->count() > 0;
    if (o.around_given && !(o.around > 0 && o.around < 1e6)) {
        usage_error("--around: the distance must be a positive number of angstrom");
        parsed.status = 2;
        return parsed;
    }
    if (o.list) {
        if (o.inputs.size() != 1 || !o.folder.empty()) {
            usage_error("--list takes one INPUT and writes no output");
            parsed.status = 2;
            return parsed;
        }
    } else if (o.folder.empty()) {
        if (o.inputs.size() != 2) {
            usage_error("give an INPUT and an OUTPUT (or -d DIR and the inputs)");
            parsed.status = 2;
            return parsed;
        }
        o.output = o.inputs[1];
        o.inputs.pop_back();
    } else {
        if (!o.map.empty() || !o.write_ops.empty() || !o.pml.empty()) {
            usage_error("--map, --pml and --write-ops name one file, not one per input of a batch");
            parsed.status = 2;
            return parsed;
        }
        for (const std::string& input : o.inputs) {
            if (input == "-") {
                usage_error("standard input (-) cannot be one of a batch's inputs");
                parsed.status = 2;
                return parsed;
            }
        }
    }
    parsed.run = true;
    return parsed;
}
