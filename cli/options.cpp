// The only source file that sees CLI11: a header-only library, slow to
// build, chosen over cxxopts for its checks of option values and counts
// (sets of allowed values, options that need each other) and its messages.
#include "cli/options.hpp"

#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>
#include <memory>
#include <thread>

#include "base/fail.hpp"
#include "base/parts.hpp"
#include "base/write_all.hpp"
#include "cli/files.hpp"
#include "copies/part_selection.hpp"

namespace {

// make_help prints this text as it stands, without wrapping it, so each line break is written out
// and the lines are kept short by hand. Adjacent literals join into one string.
constexpr const char* kDescription =
    "talven-cli [OPTIONS] INPUT OUTPUT\n"
    "talven-cli [OPTIONS] -d DIR INPUT...\n\n"
    "Prepares protein structures for PyMOL: every chain, ligand group and symmetry\n"
    "copy a segment of its own (a new one at each TER record and label_asym_id),\n"
    "every atom once (its blank or A alternate position, else its first one).";

// make_help prints its sections in the order in which the options first use these names. An option
// declared without one of them lands in the parser's default group, under a heading of its own.
constexpr const char* kInOut = "Input and output";
constexpr const char* kCopies = "Copies (one source per run)";
constexpr const char* kPymol = "For PyMOL";
constexpr const char* kBatches = "Batches";

constexpr const char* kFooter =
    "INPUT is a PDB or mmCIF file, plain or gzip-compressed; - is standard input.\n"
    "OUTPUT is written as PDB, or as mmCIF for a name ending in .cif or .mmcif\n"
    "(or with --format cif); with --format auto as OUTPUT.pdb where the PDB\n"
    "format holds it, else OUTPUT.cif; - is standard output (in either form,\n"
    "named by --report's format); a name ending in .gz is written compressed.\n"
    "The output appears whole or not at all, and never over a file that the\n"
    "run reads.\n"
    "\n"
    "Examples:\n"
    "  input and output:  talven-cli 1abc.cif.gz 1abc.pdb\n"
    "                     talven-cli --format auto 1abc.cif.gz 1abc_fixed\n"
    "  copies:            talven-cli --assembly 1 1abc.cif.gz dimer.pdb\n"
    "                     talven-cli --ops ops.txt --kind 2 in.pdb copies.pdb\n"
    "                     talven-cli --symmetry C7 --center 120,120,120 in.pdb c7.pdb\n"
    "  PyMOL:             talven-cli --around 6 --pml nb.pml 1abc.cif.gz nb.pdb\n"
    "  batches:           talven-cli -d fixed -j 2 *.cif.gz\n"
    "\n"
    "Exit status: 0 done, 1 memory refused, 2 any other failure.";

// Help with one line per option: its names, its value and what it does,
// without the parser's notes on which options need or exclude which (the
// usage errors say that when it matters).
class OneLineFormatter : public CLI::Formatter {
  public:
    // A flag's default value, as in --prune{list}, is not shown: its other
    // value is, as --prune[=remove].
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        std::string name = CLI::Formatter::make_option_name(option, positional);
        // The text sought, and the length 6 that goes with it, have to match the flag's
        // declaration in declare_pymol_and_batches: "--prune{list}" is shown as
        // "--prune[=remove]". With another default there, nothing would be found here and the
        // braces would appear in the help.
        if (size_t brace = name.find("{list}"); brace != std::string::npos) {
            name.replace(brace, 6, "[=remove]");
        }
        return name;
    }
    // The value's name alone: the parser adds its checks after a colon.
    std::string make_option_opts(const CLI::Option* option) const override {
        if (option->get_type_size() == 0) return "";
        std::string type = option->get_type_name();
        // A type of "pdb|cif|auto:{pdb,cif,auto}" is shown as " pdb|cif|auto". Without a colon,
        // find gives npos and substr keeps the whole name.
        return type.empty() ? "" : " " + type.substr(0, type.find(':'));
    }
    // The description (its first lines are the usage), the groups, the
    // footer.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        std::string text = app->get_description() + "\n";
        for (const std::string& group : app->get_groups()) {
            std::vector<const CLI::Option*> options =
                app->get_options([&group](const CLI::Option* option) {
                    return option->get_group() == group && option->nonpositional();
                });
            // INPUT is positional and is filtered out above, so the group it belongs to comes out
            // empty and gets no heading.
            if (group.empty() || options.empty()) continue;
            text += "\n" + group + ":\n";
            for (const CLI::Option* option : options) text += make_option(option, false);
        }
        return text + "\n" + app->get_footer() + "\n";
    }
};

// The line goes to standard error in one piece. A refused write is ignored, as there is no other
// place to report it; the exit status still tells of the failure.
void usage_error(const std::string& what) {
    std::string line = "talven-cli: " + what + "; try talven-cli --help\n";
    (void)write_all(2, line.data(), line.size());
}

// A positive number of angstrom, below a million.
bool read_distance(const std::string& text, double& distance) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, distance);
    // `stop == end` refuses text left over after the number, as in "6A". from_chars also reads
    // "nan" and "inf": the first fails each comparison, and the second is not below 1e6.
    return error == std::errc() && stop == end && distance > 0 && distance < 1e6;
}

// "K/N": part K of N, 1 <= K <= N.
bool read_shard(const std::string& text, unsigned long& part, unsigned long& count) {
    const char* end = text.data() + text.size();
    auto [slash, error] = std::from_chars(text.data(), end, part);
    // For "3/8" the first number stops at the slash. A bare "3" stops at the end, which has to be
    // ruled out before `*slash` is read.
    if (error != std::errc() || slash == end || *slash != '/') return false;
    auto [stop, error2] = std::from_chars(slash + 1, end, count);
    // "0/4" fails on `part >= 1` and "5/4" on `part <= count`; together the two also rule out a
    // count of zero. A minus sign or a number too large for the type is already an error from
    // from_chars.
    return error2 == std::errc() && stop == end && part >= 1 && part <= count;
}

// What two outputs write to standard output would be mixed there.
bool one_standard_output(const CliOptions& o) {
    int count = 0;
    // --report is missing from this list because check_options, which runs first, refuses
    // `--report -` beside any of these four.
    for (const std::string* path : {&o.output, &o.map, &o.pml, &o.write_ops}) {
        count += *path == "-";
    }
    return count <= 1;
}

// The options that are checked once parsing is done: their texts, read
// then, and whether they were given.
struct Declared {
    // The CLI::App owns the options behind these pointers, so they hold only as long as the app in
    // parse_command_line lives. Each is null until the declare functions have run, and `count() >
    // 0` then tells that the option was given.
    CLI::Option* files_from = nullptr;
    CLI::Option* relative_to = nullptr;
    CLI::Option* update = nullptr;
    CLI::Option* shard = nullptr;
    CLI::Option* prune = nullptr;
    CLI::Option* around = nullptr;
    CLI::Option* symmetry = nullptr;
    CLI::Option* center = nullptr;
    CLI::Option* axis = nullptr;
    // The parser keeps references to these strings and fills them during app.parse, so the
    // Declared object must stay where it is from declaration until parsing is done.
    std::string around_text, shard_text, symmetry_text, center_text, axis_text;
};

// Input and output, and the copies' sources with what goes with them.
void declare_copies(CLI::App& app, CliOptions& o, Declared& d) {
    auto* classic =
        app.add_flag("--classic", o.classic, "write exactly what the talven dialogue writes")
            ->group(kInOut);
    auto* format =
        app.add_option("--format", o.format, "by OUTPUT's name; auto: pdb where it can, else cif")
            ->check(CLI::IsMember({"pdb", "cif", "auto"}))
            ->type_name("pdb|cif|auto")
            ->group(kInOut);
    app.add_option("--altloc", o.altloc, "only blank and A positions (default: else the first)")
        ->check(CLI::IsMember({"A"}))
        ->type_name("A")
        ->group(kInOut);
    auto* keep_segids = app.add_flag("--keep-segids", o.keep_segids,
                                     "the input's segment ids as segi (copy k's: ID-k)")
                            ->group(kInOut);
    app.add_flag("-q,--quiet", o.quiet, "no summary, no warnings, no progress")->group(kInOut);

    auto* assembly =
        app.add_option("--assembly", o.assembly, "the biological assembly ID, chain by chain")
            ->type_name("ID")
            ->group(kCopies);
    auto* crystal =
        app.add_flag("--crystal", o.crystal, "every operation of the space group, and the cell")
            ->group(kCopies);
    // Bound to text and not to o.around, so the parser accepts any word and check_values words the
    // refusal. In `--around in.pdb out.pdb` the word taken as D is in.pdb, which is why that
    // message speaks of a distance before the files.
    d.around = app.add_option("--around", d.around_text,
                              "each crystal neighbour within D angstrom, and the cell")
                   ->type_name("D")
                   ->group(kCopies);
    app.add_option("--near", o.near, "with --around: near the part SEL names (PyMOL words)")
        ->type_name("SEL")
        ->group(kCopies)
        ->needs(d.around);
    auto* ncs =
        app.add_flag("--ncs", o.ncs, "the NCS copies the file describes but lacks")->group(kCopies);
    auto* ops = app.add_option("--ops", o.ops, "an operator file: one copy per operator")
                    ->type_name("FILE")
                    ->group(kCopies);
    auto* kind = app.add_option("--kind", o.kind, "its kind: 1 rotations, 2 with translations")
                     ->check(CLI::IsMember({1, 2}))
                     ->type_name("1|2")
                     ->group(kCopies);
    // `needs` works in one direction only. Both calls together make --ops without --kind, and
    // --kind without --ops, a usage error.
    ops->needs(kind);
    kind->needs(ops);
    d.symmetry =
        app.add_option("--symmetry", d.symmetry_text, "Cn, Dn, T, O, I or H,RISE,TWIST,N copies")
            ->type_name("NAME")
            ->group(kCopies);
    d.center = app.add_option("--center", d.center_text, "its centre (default: 0,0,0)")
                   ->type_name("X,Y,Z")
                   ->group(kCopies)
                   ->needs(d.symmetry);
    d.axis = app.add_option("--axis", d.axis_text, "its axis (default: z, 0,0,1)")
                 ->type_name("X,Y,Z")
                 ->group(kCopies)
                 ->needs(d.symmetry);
    // Counted among the sources below, so --list cannot be combined with an option that makes
    // copies.
    auto* list = app.add_flag("--list", o.list, "say what INPUT holds; no OUTPUT")->group(kCopies);
    app.add_option("--write-ops", o.write_ops, "write the copies' operators (kind 2)")
        ->type_name("FILE")
        ->group(kCopies);
    auto* keep_overlaps = app.add_flag("--keep-overlaps", o.keep_overlaps,
                                       "every copy whole, also what copies put on one spot")
                              ->group(kCopies);

    // One source of copies per run; --classic writes the dialogue's.
    std::vector<CLI::Option*> sources = {ops, assembly, crystal, d.around, ncs, d.symmetry, list};
    for (CLI::Option* a : sources) {
        for (CLI::Option* b : sources) {
            // CLI11 throws when an option is told to exclude itself, hence the test.
            if (a != b) a->excludes(b);
        }
    }
    // Of the sources, --ops and --list are left out and stay allowed with --classic. --near,
    // --center and --axis need no entry: each requires an option that is excluded here.
    for (CLI::Option* excluded :
         {assembly, crystal, d.around, ncs, d.symmetry, format, keep_segids, keep_overlaps}) {
        classic->excludes(excluded);
    }
}

// The files for PyMOL, and batches.
void declare_pymol_and_batches(CLI::App& app, CliOptions& o, Declared& d) {
    app.add_option("--pml", o.pml, "write a script that loads and colours the copies")
        ->type_name("FILE")
        ->group(kPymol);
    app.add_option("--map", o.map, "write a table of every segment")
        ->type_name("FILE")
        ->group(kPymol);
    app.add_option("--object", o.object, "the script's object name (default: INPUT's)")
        ->type_name("NAME")
        ->group(kPymol);

    app.add_option("-d,--dir", o.folder, "write every INPUT to DIR/NAME.pdb")
        ->type_name("DIR")
        ->group(kBatches);
    // The range is applied to a value the user gives. Without -j, o.jobs keeps the core count that
    // parse_command_line stored before parsing.
    app.add_option("-j,--jobs", o.jobs, "files at once (default: one per core)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N")
        ->group(kBatches);
    d.files_from = app.add_option("--files-from", o.files_from, "more inputs, one a line (- stdin)")
                       ->type_name("FILE")
                       ->group(kBatches);
    d.relative_to =
        app.add_option("--relative-to", o.relative_to, "keep the inputs' folders below DIR")
            ->type_name("DIR")
            ->group(kBatches);
    d.update = app.add_flag("--update", o.update, "pass over outputs newer than their input")
                   ->group(kBatches);
    // A bare --prune stores "list", and --prune=remove stores "remove". Being a flag, it does not
    // take the next word: in `--prune remove` the word remove would be read as an INPUT.
    d.prune =
        app.add_flag("--prune{list}", o.prune, "list outputs whose input is gone, or remove them")
            ->check(CLI::IsMember({"list", "remove"}))
            ->group(kBatches);
    d.shard = app.add_option("--shard", d.shard_text, "only part K of N parts of the inputs")
                  ->type_name("K/N")
                  ->group(kBatches);
    auto* report = app.add_option("--report", o.report, "one JSON line per input (- stdout)")
                       ->type_name("FILE")
                       ->group(kBatches);
    // The pointer to --list is local to declare_copies, so the option is looked up by name.
    // get_option throws for a name not yet declared, so declare_copies has to run before this
    // function.
    app.get_option("--list")->excludes(report);
}

// The values that CLI11 takes as text: read, or the usage error.
std::string check_values(const Declared& d, CliOptions& o) {
    // Whether an option was given is taken from its count, not from its value: a text that was
    // given but cannot be read must be refused, not mistaken for a default.
    o.around_given = d.around->count() > 0;
    if (o.around_given && !read_distance(d.around_text, o.around)) {
        return "--around needs a positive distance in angstrom before the files, as in --around "
               "6; " +
               in_quotes(d.around_text) + " is not one";
    }
    // check_selection returns false for words it cannot take and leaves the reason in `error`,
    // which completes the message.
    if (std::string error; !o.near.empty() && !check_selection(o.near, error)) {
        return "--near " + in_quotes(o.near) + ": " + error;
    }
    o.symmetry_given = d.symmetry->count() > 0;
    if (o.symmetry_given && !read_symmetry_name(d.symmetry_text, o.symmetry)) {
        return std::string("--symmetry needs ") + kSymmetryForms +
               ", as in --symmetry C7 or --symmetry H,4.75,-1.2,20; " + in_quotes(d.symmetry_text) +
               " is not one";
    }
    // The centre and the axis go into the same o.symmetry that the name was read into, so they are
    // read after it. Without --center or --axis that object's own values stand.
    if (d.center->count() > 0 && !read_point(d.center_text, o.symmetry.center)) {
        return "--center needs a point X,Y,Z in angstrom, as in --center 120,120,120; " +
               in_quotes(d.center_text) + " is not one";
    }
    // usable_axis is asked only once all three numbers have been read. Text can thus be a
    // well-formed point and still be refused as a direction.
    if (d.axis->count() > 0 &&
        !(read_point(d.axis_text, o.symmetry.axis) && usable_axis(o.symmetry.axis))) {
        return "--axis needs a direction X,Y,Z that is not zero, as in --axis 1,0,0; " +
               in_quotes(d.axis_text) + " is not one";
    }
    return {};
}

// The endings OUTPUT may have, for the refusal of one that names no form.
std::string form_endings() {
    std::string text;
    for (std::string_view ending : kStructureEndings) {
        // The separator goes before each ending but the first, which is recognised by `text` still
        // being empty.
        text += (text.empty() ? "" : ", ") + std::string(ending);
    }
    return text;
}

// Whether the file name of `output` (its .gz aside) has an ending, as in
// out.xyz, that names no form talven-cli writes. A name without one (out,
// /dev/stdout) is written as PDB.
bool ending_names_no_form(const std::string& output) {
    std::string_view name = output;
    // The folders are cut off first, so that a dot in one of them does not count: in "runs.v2/out"
    // the name is "out", which has no ending.
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    if (ends_with(name, ".gz")) name.remove_suffix(3);
    const size_t dot = name.rfind('.');
    // A name whose only dot comes first, such as ".out", counts as a name without an ending. For
    // "out.xyz.gz" the .gz is gone by now, the dot before xyz is found, and no known ending
    // matches, so the result is true.
    if (dot == std::string_view::npos || dot == 0) return false;
    for (std::string_view ending : kStructureEndings) {
        if (ends_with(name, ending)) return false;
    }
    return true;
}

// One INPUT and its OUTPUT.
std::string check_single(CliOptions& o) {
    if (o.inputs.size() != 2) return "give an INPUT and an OUTPUT (or -d DIR and the inputs)";
    // The parser puts both positional words into o.inputs. Moving the second to o.output leaves
    // exactly one input, and has to happen before the checks below, which read o.output.
    o.output = o.inputs[1];
    o.inputs.pop_back();
    // --classic excludes --format, so writes_mmcif decides by the name alone here.
    if (o.classic && writes_mmcif(o, o.output)) {
        return "--classic writes the dialogue's PDB lines; give OUTPUT a name that does not end "
               "in .cif";
    }
    // Standard output has to be exempted by hand, because names_no_form answers false for "-" as
    // well. "1abc.pdb" is refused, while "out.xyz" passes and later has its extension added to the
    // whole name.
    if (o.format == "auto" && o.output != "-" && !names_no_form(o.output)) {
        return "--format auto adds .pdb or .cif to OUTPUT; give OUTPUT a file name without "
               "either (and without .gz), as in 1abc_fixed, not " +
               in_quotes(o.output);
    }
    // An unknown ending matters only where the name alone chooses the form. With --format the
    // choice is made, and --classic writes PDB whatever the name ends in.
    if (o.format.empty() && !o.classic && ending_names_no_form(o.output)) {
        return "OUTPUT " + in_quotes(o.output) +
               " ends in no form talven-cli writes: give it one of the endings " + form_endings() +
               " (each also with .gz), or --format pdb or --format cif";
    }
    if (!o.pml.empty() && o.output == "-") {
        return "--pml writes a script that loads OUTPUT from its file; give OUTPUT a file name";
    }
    if (!one_standard_output(o)) {
        return "only one of OUTPUT, --map, --pml and --write-ops can be - (standard output); "
               "give the others file names";
    }
    return {};
}

// A batch: -d DIR and its inputs.
std::string check_batch(const Declared& d, const CliOptions& o) {
    if (!o.map.empty() || !o.write_ops.empty() || !o.pml.empty()) {
        return "--map, --pml and --write-ops name one file, not one per input of a batch";
    }
    // This sees the inputs of the command line only. The lines of --files-from have not been read
    // at this point, and that option may itself be "-".
    for (const std::string& input : o.inputs) {
        if (input == "-") return "standard input (-) cannot be one of a batch's inputs";
    }
    if (d.prune->count() > 0 && o.relative_to.empty()) {
        return "--prune finds the inputs of a mirror's outputs below --relative-to: give "
               "--relative-to DIR, the mirror";
    }
    // check_options has compared `--report -` with the single-file outputs; the list that --prune
    // prints is the batch's own use of standard output.
    if (d.prune->count() > 0 && o.report == "-") {
        return "--prune lists on standard output; give --report a file name";
    }
    return {};
}

// What the options ask together: the first usage error, or an empty text.
std::string check_options(const Declared& d, CliOptions& o) {
    // --prune may run without inputs, as a tidying run of its own. If it lacks -d too, the next
    // check refuses it.
    if (o.inputs.empty() && o.files_from.empty() && d.prune->count() == 0) {
        return "no INPUT given: give INPUT OUTPUT, or -d DIR and the inputs";
    }
    // The first error found is the one shown, so an option that belongs to a batch is refused for
    // the missing -d before its value is looked at.
    if (o.folder.empty()) {
        for (CLI::Option* option : {d.files_from, d.relative_to, d.update, d.shard, d.prune}) {
            if (option->count() > 0) return option->get_name() + " works on a batch: give -d DIR";
        }
    }
    if (d.shard->count() > 0 && !read_shard(d.shard_text, o.shard_part, o.shard_count)) {
        return "--shard needs K/N, part K of N parts with 1 <= K <= N, as in --shard 3/8; " +
               in_quotes(d.shard_text) + " is not one";
    }
    // check_single has not run yet, so OUTPUT is still the second of the inputs and o.output is
    // empty.
    const bool output_to_standard_output =
        o.folder.empty() && o.inputs.size() == 2 && o.inputs[1] == "-";
    if (o.report == "-" &&
        (output_to_standard_output || o.map == "-" || o.pml == "-" || o.write_ops == "-")) {
        return "--report - would mix its lines into the output on standard output; give "
               "--report a file name";
    }
    if (std::string error = check_values(d, o); !error.empty()) return error;
    // --list leaves before check_single, which would insist on an OUTPUT. The values of the other
    // options have been checked by then.
    if (o.list) {
        if (o.inputs.size() != 1 || !o.folder.empty()) {
            return "--list takes one INPUT and writes no output";
        }
        return {};
    }
    return o.folder.empty() ? check_single(o) : check_batch(d, o);
}

}  // namespace

// `run` becomes true only on the last path. Each earlier return leaves it false, and main then
// ends with `status` without starting any work.
ParsedCommandLine parse_command_line(int argc, char** argv) {
    ParsedCommandLine parsed;
    // The options declared below are bound to the fields of `parsed` through this reference, so
    // the parser writes straight into the object that is returned.
    CliOptions& o = parsed.options;
    // A run bound to fewer cores (taskset, a container) gains nothing from more workers.
    o.jobs = static_cast<int>(usable_cores());

    CLI::App app{kDescription, "talven-cli"};
    app.footer(kFooter);
    auto formatter = std::make_shared<OneLineFormatter>();
    formatter->column_width(26);
    app.formatter(formatter);
    // A new CLI::App brings a help flag of its own. The empty call removes it, and the flag
    // declared further down takes its place, in the chosen group and listed after that group's
    // other options.
    app.set_help_flag();
    // Not required: --files-from may give every input.
    app.add_option("INPUT", o.inputs, "INPUT OUTPUT, or with -d the inputs");
    Declared declared;
    declare_copies(app, o, declared);
    declare_pymol_and_batches(app, o, declared);
    app.set_help_flag("-h,--help", "this help, and exit")->group(kInOut);
    app.set_version_flag("--version", std::string("talven-cli ") + TALVEN_VERSION,
                         "the version, and exit")
        ->group(kInOut);

    // Refusals by the parser and by check_options both end up in this text, so they are written in
    // one form and give the same exit status.
    std::string error;
    try {
        app.parse(argc, argv);
        error = check_options(declared, o);
    } catch (const CLI::Success& e) {
        // --help and --version
        parsed.status = app.exit(e, std::cout, std::cerr);
        // In CLI11 Success is itself a ParseError, so its handler has to come first; otherwise
        // --help would be reported as a usage error.
        return parsed;
    } catch (const CLI::ParseError& e) {
        // Only the message is taken over. The parser's own exit code is dropped in favour of
        // kExitFailed, which keeps to the statuses the help promises.
        error = e.what();
    }
    if (!error.empty()) {
        usage_error(error);
        parsed.status = kExitFailed;
        return parsed;
    }
    parsed.run = true;
    return parsed;
}

bool names_no_form(const std::string& output) {
    // The test for an empty name has to come before back(), which is undefined on an empty string.
    // A name ending in a slash is a folder, to which no extension can be added.
    if (output == "-" || output.empty() || output.back() == '/') return false;
    if (ends_with(output, ".gz")) return false;
    for (std::string_view ending : kStructureEndings) {
        if (ends_with(output, ending)) return false;
    }
    return true;
}

bool writes_mmcif(const CliOptions& options, const std::string& output) {
    // A given --format settles the matter without a look at the name: `--format pdb` with out.cif
    // is false. "auto" is false here as well.
    if (!options.format.empty()) return options.format == "cif";
    std::string_view name = output;
    if (name.size() > 3 && name.substr(name.size() - 3) == ".gz") name.remove_suffix(3);
    for (std::string_view end : kMmcifEndings) {
        // The name must be longer than the ending, so ".cif" by itself does not count.
        // "1abc.cif.gz" has been cut to "1abc.cif" and matches; "-" matches nothing and means PDB.
        if (name.size() > end.size() && name.substr(name.size() - end.size()) == end) return true;
    }
    return false;
}
