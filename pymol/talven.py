"""TALVEN for PyMOL: the commands talven and talven_list.

Load once with "run /path/to/talven.py" (or put that line in ~/.pymolrc), or
install the plugin archive talven-plugin.zip with PyMOL's Plugin Manager
(Install New Plugin, from a local file), then:

    talven 1abc.cif.gz, assembly=1
    talven 1abc
    talven_list 1abc.cif.gz

Both run the program talven-cli: the one named by the environment variable
TALVEN_CLI, else the one installed beside this file (<prefix>/bin when this
file is <prefix>/share/talven/talven.py), else the one on the PATH. What the
run wrote (the file, its form, its copies and their segments) comes from
talven-cli's --report line.
"""
import atexit
import colorsys
import itertools
import json
import os
import re
import shutil
import subprocess
import tempfile

from pymol import CmdException, cmd

# Where this file is: "run" executes it in PyMOL's own namespace, where
# __file__ is PyMOL's and __script__ this file's.
TALVEN_EXTENSION_FILE = os.path.abspath(globals().get("__script__") or __file__)

# The values PyMOL's own commands take for a flag.
TALVEN_FLAG_VALUES = {"1": True, "on": True, "yes": True, "true": True,
                      "0": False, "off": False, "no": False, "false": False}

TALVEN_FORMATS = ("auto", "pdb", "cif")

# An archive entry's code, as PyMOL's fetch takes it (1abc).
TALVEN_ENTRY_CODE = re.compile(r"[0-9][A-Za-z0-9]{3}")
# The suffixes of the selections the command makes (NAME_copy1, NAME_chainA):
# a chain's name of letters and digits only, as a selection's name takes it.
TALVEN_SELECTION_SUFFIX = re.compile(r"copy[0-9]+|chain[A-Za-z0-9]+")
TALVEN_PLAIN_CHAIN = re.compile(r"[A-Za-z0-9]+")
# Compiled once, on loading, like the patterns above: the command's own
# time is PyMOL's and talven-cli's.
TALVEN_CLI_PREFIX = re.compile(r"^talven-cli: ", re.M)
TALVEN_OPTION_WITH_VALUE = re.compile(r"\b(as in|or|give) (--[a-z][a-z-]*) ([^\s;)]+)")
# "--around 1000 would", "--near 'resn X' names": an option and the value given.
TALVEN_OPTION_GIVEN = re.compile(r"()(--[a-z][a-z-]*) ('[^']*'|-?[0-9][0-9.,]*[0-9]|-?[0-9])")
TALVEN_OPTION = re.compile(r"--[a-z][a-z-]*")
TALVEN_NOT_IN_NAMES = re.compile(r"[^A-Za-z0-9_]")
TALVEN_POINT_SEPARATOR = re.compile(r"\s*,\s*|\s+")

# The names under which PyMOL's fetch, the archive or a user keep an entry
# in fetch_path, the first found taken (matched without regard to case).
TALVEN_FETCHED_NAMES = ("{}.cif", "{}.cif.gz", "{}.bcif", "{}.bcif.gz", "{}.pdb", "{}.pdb.gz",
                        "pdb{}.ent", "pdb{}.ent.gz", "{}.ent", "{}.ent.gz")

# The command's arguments that talven-cli takes, in the command's order:
# (argument, talven-cli's option, what it takes). A "flag" is 0/1, a
# "file" is read and an "output" written, both relative to PyMOL's folder.
TALVEN_OPTIONS = (
    ("assembly", "--assembly", "value"),
    ("crystal", "--crystal", "flag"),
    ("around", "--around", "value"),
    ("ncs", "--ncs", "flag"),
    ("ops", "--ops", "file"),
    ("kind", "--kind", "value"),
    ("altloc", "--altloc", "value"),
    ("classic", "--classic", "flag"),
    ("format", "--format", "value"),
    ("keep_segids", "--keep-segids", "flag"),
    ("symmetry", "--symmetry", "value"),
    ("center", "--center", "value"),
    ("axis", "--axis", "value"),
    ("near", "--near", "value"),
    ("keep_overlaps", "--keep-overlaps", "flag"),
    ("write_ops", "--write-ops", "output"),
    ("map", "--map", "output"),
)
# The arguments whose values have commas, as the command's help gives them.
TALVEN_CUT_EXAMPLES = {"symmetry": ("a helix H,RISE,TWIST,N", "symmetry=(H,4.75,-1.2,20)"),
                       "center": ("a point X,Y,Z", "center=(120,120,120)"),
                       "axis": ("a direction X,Y,Z", "axis=(1,0,0)")}
TALVEN_SOURCES = ("assembly", "crystal", "around", "ncs", "ops", "symmetry")
# What talven-cli's option is called in the command, for its messages.
TALVEN_ARGUMENT_OF = {flag: argument + ("=1" if what == "flag" else "=")
                      for argument, flag, what in TALVEN_OPTIONS}
TALVEN_ARGUMENT_OF["--quiet"] = "quiet=1"


def talven_cli_path():
    """The talven-cli to run, or CmdException when there is none."""
    override = os.environ.get("TALVEN_CLI")
    if override:
        return override
    beside = os.path.join(os.path.dirname(TALVEN_EXTENSION_FILE), "..", "..", "bin", "talven-cli")
    if os.access(beside, os.X_OK):
        return os.path.normpath(beside)
    on_path = shutil.which("talven-cli")
    if on_path:
        return on_path
    raise CmdException("talven: talven-cli not found: put it on the PATH or set TALVEN_CLI")


def talven_in_pymol_terms(text):
    """talven-cli's message as the command's: argument names for its
    options, "talven" for the program, help in PyMOL."""
    text = TALVEN_CLI_PREFIX.sub("talven: ", text)
    text = text.replace("; try talven-cli --help", '; see "help talven"')
    text = text.replace("write an output ending in .cif (or give --format cif)",
                        "give format=cif")
    text = text.replace("write an output ending in .cif", "give format=cif")
    text = text.replace(" before the files", "")
    # "as in --around 6", "or give --format cif": an option with its value.
    text = TALVEN_OPTION_WITH_VALUE.sub(talven_with_value, text)
    text = TALVEN_OPTION_GIVEN.sub(talven_with_value, text)
    return TALVEN_OPTION.sub(lambda m: TALVEN_ARGUMENT_OF.get(m[0], m[0]), text)


def talven_with_value(match):
    """"as in --around 6" as "as in around=6", "--around 6" as "around=6"."""
    argument = TALVEN_ARGUMENT_OF.get(match[2])
    if not argument:
        return match[0]
    value = match[3]
    if "," in value:
        value = f"({value})"  # PyMOL's parser would cut it at its commas
    return f"{match[1]}{' ' if match[1] else ''}{argument.split('=')[0]}={value}"


def run_talven_cli(arguments):
    """Runs talven-cli with the argument list; its standard output (bytes)
    and error on success, CmdException with its report in the command's
    terms on failure."""
    try:
        # Standard error goes to a file, so that the output can be read
        # whole at once: a pipe each would need a wait on both.
        with tempfile.TemporaryFile() as errors:
            # Without close_fds Python starts the program by posix_spawn,
            # some tenths of a millisecond sooner; a descriptor that PyMOL
            # leaves inheritable reaches only this short run.
            with subprocess.Popen([talven_cli_path(), *arguments], stdout=subprocess.PIPE,
                                  stderr=errors, close_fds=False) as run:
                talven_widen_pipe(run.stdout)
                output = run.stdout.read()
            errors.seek(0)
            said = errors.read().decode("utf-8", "replace")
    except OSError as e:
        raise CmdException(f"talven: cannot run talven-cli: {e}")
    if run.returncode != 0:
        report = said.strip() or f"talven-cli exited with status {run.returncode}"
        raise CmdException(talven_in_pymol_terms(report))
    return output, said


def talven_widen_pipe(pipe):
    """A pipe of 1 MB where the system allows it: a large output passes in
    a sixteenth of the turns between talven-cli and PyMOL."""
    try:
        import fcntl
        fcntl.fcntl(pipe, fcntl.F_SETPIPE_SZ, 1 << 20)
    except (ImportError, AttributeError, OSError):
        pass  # the system's size, slower only


# The session's folder for talven-cli's reports, made on first use and
# removed when PyMOL ends (removing a folder after every run can take
# milliseconds on a busy disk); each run's report goes when it is read.
TALVEN_WORK = {"folder": None, "runs": itertools.count(1)}


def talven_work_file(stem):
    folder = TALVEN_WORK["folder"]
    if not folder or not os.path.isdir(folder):
        folder = TALVEN_WORK["folder"] = tempfile.mkdtemp(prefix="talven-")
        atexit.register(shutil.rmtree, folder, True)
    return os.path.join(folder, f"{stem}{next(TALVEN_WORK['runs'])}")


def talven_object_name(name, _self):
    """NAME in the characters PyMOL takes for names (letters, digits, _)."""
    name = TALVEN_NOT_IN_NAMES.sub("_", name) or "talven"
    return _self.get_legal_name(name)  # "all" becomes "all_", and so on


def talven_flag(value, argument):
    """A flag's value as PyMOL's commands read one; any other is an error."""
    if isinstance(value, bool):
        return value
    word = str(value).strip().lower()
    if word not in TALVEN_FLAG_VALUES:
        raise CmdException(f"talven: {argument}={value} is not a flag: give 1 or 0 "
                           "(on/off, yes/no, true/false)")
    return TALVEN_FLAG_VALUES[word]


def talven_value(value, argument):
    """An argument's value as talven-cli takes it: PyMOL hands over what was
    typed, so (1,2,3), [1,2,3] and '1,2,3' are the point 1,2,3 (a list or
    tuple from a script too); quotes around any value go."""
    if isinstance(value, (list, tuple)):
        return ",".join(str(v) for v in value)
    text = str(value).strip()
    if len(text) >= 2 and text[0] == text[-1] and text[0] in "'\"":
        text = text[1:-1].strip()
    if argument in ("center", "axis", "symmetry"):
        if len(text) >= 2 and (text[0], text[-1]) in (("(", ")"), ("[", "]")):
            text = text[1:-1].strip()
        text = TALVEN_POINT_SEPARATOR.sub(",", text)
    return text


def talven_cli_options(given, _self):
    """talven-cli's options for the command's arguments (name -> value),
    their combinations checked first, in the command's terms."""
    for argument, (what, example) in TALVEN_CUT_EXAMPLES.items():
        # center=1,2,3 reaches the command as center=1, name=2, assembly=3:
        # said as that, not as what the strays would make of it.
        value = talven_value(given[argument], argument)
        if value and "," not in value and (argument != "symmetry" or value.upper() == "H"):
            raise CmdException(f"talven: {argument}={value} is not {what}: type it in "
                               f"parentheses, as in {example} (PyMOL cuts a value at its commas)")
    values = {}
    for argument, flag, what in TALVEN_OPTIONS:
        value = given[argument]
        if what == "flag":
            values[argument] = talven_flag(value, argument)
        else:
            values[argument] = talven_value(value, argument)
    named = [a for a in TALVEN_SOURCES if values[a]]
    if len(named) > 1:
        raise CmdException("talven: " + " and ".join(f"{a}=" for a in named) + " are two "
                           "sources of copies: give one of assembly=, crystal=1, around=, "
                           "ncs=1, ops= (with kind=) and symmetry=")
    if values["ops"] and values["kind"] not in ("1", "2"):
        raise CmdException("talven: ops= needs kind=1 (rotations only) or kind=2 (rotations "
                           "and translations)" +
                           (f", not kind={values['kind']}" if values["kind"] else ""))
    for argument, needs in (("kind", "ops"), ("near", "around"), ("center", "symmetry"),
                            ("axis", "symmetry")):
        if values[argument] and not values[needs]:
            raise CmdException(f"talven: {argument}= goes with {needs}=: give {needs}= too, "
                               f"or leave {argument}= out")
    form = values["format"].lower() or "auto"
    if form not in TALVEN_FORMATS:
        raise CmdException(f"talven: format={values['format']} is none of auto, pdb and cif")
    values["format"] = form
    if values["altloc"] not in ("", "A", "a"):
        raise CmdException(f"talven: altloc={values['altloc']}: give altloc=A (blank and A "
                           "positions only), or leave it out")
    values["altloc"] = values["altloc"].upper()
    if values["classic"]:
        clashing = [f"{a}=" for a in ("assembly", "crystal", "around", "ncs", "symmetry",
                                      "keep_segids", "keep_overlaps") if values[a]]
        if form == "cif":
            clashing.append("format=cif")
        if clashing:
            raise CmdException("talven: classic=1 writes the talven dialogue's PDB records, "
                               "without " + " and ".join(clashing) + ": leave classic=1 or "
                               "those out")
    options = []
    for argument, flag, what in TALVEN_OPTIONS:
        value = values[argument]
        if not value or argument == "format":
            continue
        if what == "flag":
            options.append(flag)
        elif what in ("file", "output"):
            options.append(flag + "=" + os.path.abspath(_self.exp_path(value)))
        else:
            options.append(f"{flag}={value}")
    return options, ("pdb" if values["classic"] else form)


def talven_cached(code, folder):
    """The entry CODE as a file of the folder, in any form fetch or the
    archive gives it; None where the folder holds none."""
    try:
        present = {entry.lower(): entry for entry in os.listdir(folder)}
    except OSError:
        return None
    for form in TALVEN_FETCHED_NAMES:
        entry = present.get(form.format(code.lower()))
        if entry:
            path = os.path.join(folder, entry)
            if os.path.isfile(path) and os.path.getsize(path) > 0:
                return path
    return None


def talven_fetched(code, _self):
    """The archive entry CODE in PyMOL's fetch cache (fetch_path), in any
    form found there: else fetched there by PyMOL's fetch, as mmCIF."""
    folder = _self.exp_path(_self.get("fetch_path") or ".")
    cached = talven_cached(code, folder)
    if cached:
        return cached
    # The name under which fetch keeps and finds an mmCIF entry.
    cached = os.path.join(folder, code.lower() + ".cif")
    partial = cached + ".part"
    try:
        with open(partial, "wb") as f:
            # Given an open file, fetch writes the download into it and
            # loads nothing; where no server gives the entry, it fails.
            try:
                _self.fetch(code, type="cif", file=f, async_=0, quiet=1)
                fetched = f.tell() > 0
            except (CmdException, TypeError):
                fetched = False
        if fetched:
            os.replace(partial, cached)
    except OSError as e:
        raise CmdException(f"talven: {code}: cannot keep it in fetch_path ({folder}): {e}")
    finally:
        if os.path.exists(partial):
            os.remove(partial)
    if not fetched:
        raise CmdException(f"talven: {code}: no such file, none in fetch_path ({folder}), and "
                           "PyMOL's fetch could not download the entry: check the code and the "
                           "connection (or give a file name)")
    return cached


def talven_copy_colour(copy):
    """A colour of its own for copy COPY (1, 2, ...), as "0xRRGGBB": hues a
    golden angle apart, so that neighbouring numbers differ clearly, for any
    number of copies (the colours of talven-cli's --pml script)."""
    hue = ((copy - 1) * 0.381966) % 1.0
    return "0x" + "".join(f"{round(c * 255):02x}" for c in colorsys.hsv_to_rgb(hue, 0.55, 0.95))


def talven_show_copies(name, copies, _self):
    """Colours each copy's carbons and, with several copies, selects each
    (NAME_copy1, ...) and each chain (NAME_chainA, ...); COPIES as the
    report lists them. Each copy's atoms follow each other in the file, so
    one pass over the atoms finds where PyMOL keeps each of them."""
    colours = [talven_copy_colour(k) for k in range(1, len(copies) + 1)]
    if len(copies) == 1:
        # The copy is the object: selected by its name.
        _self.color(colours[0], f"{name} and elem C")
        return None
    total = sum(copy["atoms"] for copy in copies)
    order = [0] * total  # the object's index of each atom, by its place in the file
    paint = []
    for copy, colour in zip(copies, colours):
        paint += [_self.get_color_index(colour)] * copy["atoms"]
    try:
        _self.alter(name, "_order[rank] = index; color = _paint[rank] if elem == 'C' else color",
                    space={"_order": order, "_paint": paint})
        matched = 0 not in order
    except IndexError:
        matched = False
    if not matched:
        return talven_show_copies_by_segment(name, copies, colours, _self)
    _self.recolor(name)
    start = 0
    chains = {}
    for k, copy in enumerate(copies, 1):
        _self.select_list(f"{name}_copy{k}", name, order[start:start + copy["atoms"]],
                          mode="index")
        for segment in copy["segments"]:
            chains.setdefault(segment["chain"], []).extend(
                order[start:start + segment["atoms"]])
            start += segment["atoms"]
        start += copy["atoms"] - sum(s["atoms"] for s in copy["segments"])
    for chain, indices in chains.items():
        # A selection's name takes letters and digits only; PyMOL reads a
        # blank chain as none.
        if TALVEN_PLAIN_CHAIN.fullmatch(chain):
            _self.select_list(f"{name}_chain{chain}", name, indices, mode="index")
    if not any(copy["segments"] for copy in copies):
        talven_select_chains(name, _self)
    return total


def talven_show_copies_by_segment(name, copies, colours, _self):
    """The same by the copies' segment identifiers, where PyMOL's atoms are
    not those of the report's first model."""
    for k, (copy, colour) in enumerate(zip(copies, colours), 1):
        ids = sorted({talven_selection_word(s["id"]) for s in copy["segments"]})
        if not ids:
            continue
        _self.select(f"{name}_copy{k}", f"{name} and segi {'+'.join(ids)}", enable=0)
        _self.color(colour, f"{name}_copy{k} and elem C")
    talven_select_chains(name, _self)
    return None


def talven_select_chains(name, _self):
    """NAME_chainA, ... by PyMOL's own chain names."""
    chains = set()
    _self.iterate(name, "_chains.add(chain)", space={"_chains": chains})
    for chain in sorted(chains):
        if TALVEN_PLAIN_CHAIN.fullmatch(chain):
            _self.select(f"{name}_chain{chain}", f"{name} and chain {chain}", enable=0)


def talven_selection_word(word):
    """A word of PyMOL's selection language for any identifier."""
    return TALVEN_NOT_IN_NAMES.sub(lambda m: "\\" + m[0], word)


def talven(file, name="", assembly="", crystal=0, around="", ncs=0, ops="", kind="",
           altloc="", classic=0, format="auto", keep_segids=0, quiet=1, symmetry="",
           center="", axis="", near="", keep_overlaps=0, write_ops="", map="", *, _self=cmd,
           **unknown):
    """
DESCRIPTION

    "talven" prepares a structure file with talven-cli and loads it as one
    object, every chain, ligand group and symmetry copy a segment of its
    own. The carbons of each copy get a colour of their own; with several
    copies it makes one selection per copy (name_copy1, name_copy2, ...)
    and one per chain of the file (name_chainA, ...). A file name that is
    no file but an archive code (1abc) is taken from fetch_path in any
    form found there (1abc.cif, 1abc.cif.gz, 1abc.bcif, 1abc.pdb,
    1abc.pdb.gz, pdb1abc.ent.gz), else fetched there first, as "fetch"
    does (mmCIF).

USAGE

    talven file [, name [, assembly [, crystal [, around [, ncs [, ops
        [, kind [, altloc [, classic [, format [, keep_segids [, quiet
        [, symmetry [, center [, axis [, near [, keep_overlaps
        [, write_ops [, map ]]]]]]]]]]]]]]]]]]]

ARGUMENTS

    file = string: PDB, mmCIF or BinaryCIF file, plain or gzip-compressed,
    or an archive code such as 1abc

    name = string: object name {default: the file name up to its first dot}

  Copies (at most one source):

    assembly = string: the biological assembly of that ID {default: none}

    crystal = 0/1: the unit cell, one copy per space-group operation {default: 0}

    around = float: the crystal neighbours within that many angstrom {default: none}

    near = string: with around, only the neighbours near the part that
    this selection names (resn, name, segi, chain, resi, and/or/not)

    ncs = 0/1: the NCS copies that the file describes {default: 0}

    ops = string: an operator file, with kind = 1 (rotations) or 2 (with
    translations)

    symmetry = string: the copies of a point group Cn, Dn, T, O or I, or of
    a helix (H,RISE,TWIST,N) {default: none}

    center = (x,y,z): with symmetry, its centre {default: (0,0,0)}

    axis = (x,y,z): with symmetry, its axis {default: (0,0,1): z}

    keep_overlaps = 0/1: every copy whole, also atoms that copies put on
    one spot {default: 0: such an atom written once}

  Output:

    altloc = A: only blank and A alternate positions {default: each atom's
    blank or A position, else its first}

    classic = 0/1: the talven dialogue's PDB records {default: 0}

    format = auto, pdb or cif: the form talven-cli writes {default: auto,
    PDB where it holds the structure}

    keep_segids = 0/1: the file's own segment identifiers as segi {default: 0}

    write_ops = string: also write the copies' operators to this file (kind 2)

    map = string: also write the table of every segment to this file

    quiet = 0/1: print no summary {default: 1 from scripts, 0 when typed}

EXAMPLE

    talven 1abc.cif.gz, assembly=1
    talven 1abc.cif.gz, cell, crystal=1
    talven 1abc.pdb, around=6, near=resn HEM
    talven ring.pdb, symmetry=C7, center=(120,120,120)
    talven fibre.pdb, symmetry=(H,4.75,-1.2,20)
    talven 1abc

SEE ALSO

    talven_list, fetch, load
    """
    if unknown:
        raise CmdException("talven: " + ", ".join(f"{a}=" for a in sorted(unknown)) +
                           (" is no argument" if len(unknown) == 1 else " are no arguments") +
                           " of talven; it takes " +
                           ", ".join(k[:-1] for k in TALVEN_KEYWORDS) + ' (see "help talven")')
    try:
        return talven_run(locals(), _self)
    except CmdException:
        raise
    except (OSError, ValueError, KeyError, TypeError) as e:
        # Never a traceback: what went wrong, in a line.
        raise CmdException(f"talven: {type(e).__name__}: {e}")


def talven_run(given, _self):
    """The command "talven", its arguments (name -> value) as given."""
    quiet = talven_flag(given["quiet"], "quiet")
    options, form = talven_cli_options(given, _self)
    file = str(given["file"]).strip()
    if not file:
        raise CmdException('talven: give a file name or an archive code (see "help talven")')
    source = os.path.abspath(_self.exp_path(file))
    # Named as talven-cli names the object of its --pml script, or an entry
    # by its code, as fetch names it.
    stem = os.path.basename(source).split(".")[0]
    if not os.path.exists(source) and TALVEN_ENTRY_CODE.fullmatch(file):
        source = talven_fetched(file, _self)
        stem = file.lower()
    name = talven_object_name(str(given["name"]).strip() or stem, _self)

    # One run of talven-cli writes the structure on its standard output,
    # which PyMOL loads from memory as it would load the file (no file
    # written, read and removed: a millisecond at 12,793 atoms), and the
    # report line that says what it holds, its form among it.
    report = talven_work_file("talven") + ".json"
    try:
        if "--classic" not in options:  # which writes PDB, and takes no --format
            options.append("--format=" + form)
        written, _ = run_talven_cli([*options, "--report=" + report, "--", source, "-"])
        with open(report, encoding="utf-8", errors="surrogateescape") as f:
            outcome = json.loads(f.readline())
    finally:
        if os.path.exists(report):
            os.remove(report)
    _self.delete(name)
    for old in _self.get_names("selections"):
        if old.startswith(name + "_") and TALVEN_SELECTION_SUFFIX.fullmatch(old[len(name) + 1:]):
            _self.delete(old)
    _self.load_raw(written, outcome["format"], name)
    del written  # not held beside PyMOL's own while the copies are coloured
    atoms = talven_show_copies(name, outcome["copy_list"], _self)
    if quiet:
        return name
    for line in outcome["warnings"]:
        print(talven_in_pymol_terms(" talven: " + line))
    if atoms is None:
        atoms = _self.count_atoms(name)
    models = outcome["models"] or 1
    print(f" talven: {name}: {plural(atoms, 'atom', 'atoms')} of "
          f"{plural(outcome['chains'], 'chain', 'chains')} in "
          f"{plural(outcome['segments'], 'segment', 'segments')}, "
          f"{plural(outcome['copies'], 'copy', 'copies')}" +
          (f", {models} models" if models > 1 else ""))
    return name


def plural(count, one, many):
    return f"{count} {one if count == 1 else many}"


def talven_list(file, quiet=1, *, _self=cmd):
    """
DESCRIPTION

    "talven_list" prints what a structure file holds for the talven
    command: its biological assemblies, space group and cell, and NCS
    operators (talven-cli --list).

USAGE

    talven_list file [, quiet ]

ARGUMENTS

    file = string: PDB, mmCIF or BinaryCIF file, plain or gzip-compressed

    quiet = 0/1: print nothing, only return the text {default: 1 from
    scripts, 0 when typed}

EXAMPLE

    talven_list 1abc.cif.gz

SEE ALSO

    talven
    """
    quiet = talven_flag(quiet, "quiet")
    listed, _ = run_talven_cli(["--list", "--", os.path.abspath(_self.exp_path(file))])
    text = listed.decode("utf-8", "replace")
    if not quiet:
        print(text, end="")
    return text


# Tab completion: the file (the first argument) as PyMOL completes file
# names, where no keyword list is given; the argument names after it.
TALVEN_KEYWORDS = ["name=", *(a + "=" for a, _, _ in TALVEN_OPTIONS), "quiet="]


def talven_register(_self=cmd):
    """Adds the commands and their completion to PyMOL."""
    _self.extend("talven", talven)
    _self.extend("talven_list", talven_list)
    keywords = [lambda: cmd.Shortcut(TALVEN_KEYWORDS), "argument", ""]
    for position in range(1, len(TALVEN_KEYWORDS) + 1):
        while len(_self.auto_arg) <= position:
            _self.auto_arg.append({})
        _self.auto_arg[position]["talven"] = keywords


def talven_dialog():
    """The menu entry: a file chosen in a dialog, prepared and loaded."""
    from pymol.Qt import QtWidgets
    path, _ = QtWidgets.QFileDialog.getOpenFileName(
        None, "TALVEN: prepare a structure file", "",
        "Structure files (*.pdb *.ent *.cif *.mmcif *.bcif *.gz);;All files (*)")
    if path:
        talven(path, quiet=0)


def __init_plugin__(app=None):
    """PyMOL's plugin entry point: the menu entry and the commands (which
    the import has added already, for "run")."""
    talven_register()
    from pymol.plugins import addmenuitemqt
    addmenuitemqt("TALVEN", talven_dialog)


talven_register()
