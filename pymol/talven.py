"""TALVEN for PyMOL: the commands talven and talven_list.

Load once with "run /path/to/talven.py" (or put that line in ~/.pymolrc), or
install the plugin archive talven-plugin.zip with PyMOL's Plugin Manager
(Install New Plugin, from a local file), then:

    talven 1abc.cif.gz, assembly=1
    talven 1abc
    talven_list 1abc.cif.gz

Both run the program talven-cli: the one named by the environment variable
TALVEN_CLI, else the one installed beside this file (<prefix>/bin when this
file is <prefix>/share/talven/talven.py), else the one on the PATH.
"""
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


def run_talven_cli(arguments):
    """Runs talven-cli with the argument list; its standard output and error
    on success, CmdException with its report on failure."""
    try:
        result = subprocess.run([talven_cli_path(), *arguments], capture_output=True,
                                text=True, errors="replace")
    except OSError as e:
        raise CmdException(f"talven: cannot run talven-cli: {e}")
    if result.returncode != 0:
        report = result.stderr.strip() or f"talven-cli exited with status {result.returncode}"
        raise CmdException(report)
    return result.stdout, result.stderr


def talven_object_name(name, _self):
    """NAME in the characters PyMOL takes for names (letters, digits, _)."""
    name = re.sub(r"[^A-Za-z0-9_]", "_", name) or "talven"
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


def talven_fetched(code, _self):
    """The archive entry CODE in PyMOL's fetch cache (fetch_path), in mmCIF
    form: fetched by PyMOL's fetch where the cache does not hold it yet."""
    folder = _self.get("fetch_path") or "."
    # The name under which fetch keeps and finds an mmCIF entry.
    cached = os.path.join(_self.exp_path(folder), code.lower() + ".cif")
    if os.path.exists(cached):
        return cached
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
        raise CmdException(f"talven: {code}: no such file, and PyMOL's fetch could not download "
                           "the entry: check the code and the connection (or give a file name)")
    return cached


def talven(file, name="", assembly="", crystal=0, around="", ncs=0, ops="", kind="",
           altloc="", classic=0, format="auto", keep_segids=0, quiet=1, *, _self=cmd):
    """
DESCRIPTION

    "talven" prepares a structure file with talven-cli and loads it as one
    object, every chain, ligand group and symmetry copy a segment of its
    own. The carbons of each copy get a colour of their own; with several
    copies it makes one selection per copy (name_copy1, name_copy2, ...)
    and one per chain of the file (name_chainA, ...). A file name that is
    no file but an archive code (1abc) is fetched first, as "fetch" does
    (mmCIF, kept in fetch_path).

USAGE

    talven file [, name [, assembly [, crystal [, around [, ncs [, ops
        [, kind [, altloc [, classic [, format [, keep_segids
        [, quiet ]]]]]]]]]]]]

ARGUMENTS

    file = string: PDB or mmCIF file, plain or gzip-compressed, or an
    archive code such as 1abc

    name = string: object name {default: the file name up to its first dot}

    assembly = string: the biological assembly of that ID {default: none}

    crystal = 0/1: the unit cell, one copy per space-group operation {default: 0}

    around = float: the crystal neighbours within that many angstrom {default: none}

    ncs = 0/1: the NCS copies that the file describes {default: 0}

    ops = string: an operator file, with kind = 1 (rotations) or 2 (with
    translations)

    altloc = A: only blank and A alternate positions {default: each atom's
    blank or A position, else its first}

    classic = 0/1: the talven dialogue's PDB records {default: 0}

    format = auto, pdb or cif: the form talven-cli writes {default: auto,
    PDB where it holds the structure}

    keep_segids = 0/1: the file's own segment identifiers as segi {default: 0}

    quiet = 0/1: print no summary {default: 1 from scripts, 0 when typed}

    At most one source of copies: assembly, crystal, around, ncs or ops.

EXAMPLE

    talven 1abc.cif.gz, assembly=1
    talven 1abc.cif.gz, cell, crystal=1
    talven 1abc.pdb, around=6
    talven 1abc

SEE ALSO

    talven_list, fetch, load
    """
    quiet = talven_flag(quiet, "quiet")
    options = []
    if str(assembly).strip():
        options.append(f"--assembly={assembly}")
    if talven_flag(crystal, "crystal"):
        options.append("--crystal")
    if str(around).strip():
        options.append(f"--around={around}")
    if talven_flag(ncs, "ncs"):
        options.append("--ncs")
    if str(ops).strip():
        options.append("--ops=" + os.path.abspath(_self.exp_path(ops)))
    if str(kind).strip():
        options.append(f"--kind={kind}")
    if str(altloc).strip():
        options.append(f"--altloc={str(altloc).strip()}")
    if talven_flag(keep_segids, "keep_segids"):
        options.append("--keep-segids")
    form = str(format).strip().lower() or "auto"
    if form not in TALVEN_FORMATS:
        raise CmdException(f"talven: format={format} is none of auto, pdb and cif")
    if talven_flag(classic, "classic"):
        if form == "cif":
            raise CmdException("talven: classic=1 writes PDB records: give format=auto or pdb")
        options.append("--classic")
        form = "pdb"
    elif form != "auto":
        options.append(f"--format={form}")

    source = os.path.abspath(_self.exp_path(file))
    if not os.path.exists(source) and TALVEN_ENTRY_CODE.fullmatch(str(file).strip()):
        source = talven_fetched(str(file).strip(), _self)
    # Named as talven-cli names the object of its --pml script.
    name = talven_object_name(name or os.path.basename(source).split(".")[0], _self)

    # One run of talven-cli writes the file and the script that loads it,
    # selects the copies and colours them (what "talven-cli --pml" gives
    # anyone); its report line gives the counts and the name it wrote.
    with tempfile.TemporaryDirectory(prefix="talven-") as folder:
        script = os.path.join(folder, "talven.pml")
        report = os.path.join(folder, "talven.json")
        written = os.path.join(folder, "talven")
        if form == "auto":
            options.append("--format=auto")  # adds .pdb or .cif
        else:
            written += ".pdb" if form == "pdb" else ".cif"
        _, messages = run_talven_cli([*options, "--pml=" + script, "--report=" + report,
                                      "--object=" + name, "--", source, written])
        with open(report, encoding="utf-8", errors="surrogateescape") as f:
            counts = json.loads(f.readline())
        with open(script, encoding="utf-8", errors="surrogateescape") as f:
            lines = f.read().splitlines()
        # The script's Python block, run as a function's body: no echo of
        # its lines in the console.
        body = "\n".join(line for line in lines if line not in ("python", "python end"))
        exec(compile(body, script, "exec"), {"cmd": _self})
    if quiet:
        return name
    for line in messages.splitlines():
        if line.startswith(("talven-cli: warning:", "talven-cli: note:")):
            print(line)
    models = counts["models"] or 1
    print(f" talven: {name}: {plural(_self.count_atoms(name), 'atom', 'atoms')} of "
          f"{plural(counts['chains'], 'chain', 'chains')} in "
          f"{plural(counts['segments'], 'segment', 'segments')}, "
          f"{plural(counts['copies'], 'copy', 'copies')}" +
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

    file = string: PDB or mmCIF file, plain or gzip-compressed

    quiet = 0/1: print nothing, only return the text {default: 1 from
    scripts, 0 when typed}

EXAMPLE

    talven_list 1abc.cif.gz

SEE ALSO

    talven
    """
    quiet = talven_flag(quiet, "quiet")
    text, _ = run_talven_cli(["--list", "--", os.path.abspath(_self.exp_path(file))])
    if not quiet:
        print(text, end="")
    return text


# Tab completion: the file (the first argument) as PyMOL completes file
# names, where no keyword list is given; the argument names after it.
TALVEN_KEYWORDS = ["name=", "assembly=", "crystal=", "around=", "ncs=", "ops=", "kind=",
                   "altloc=", "classic=", "format=", "keep_segids=", "quiet="]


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
        "Structure files (*.pdb *.ent *.cif *.mmcif *.gz);;All files (*)")
    if path:
        talven(path, quiet=0)


def __init_plugin__(app=None):
    """PyMOL's plugin entry point: the menu entry and the commands (which
    the import has added already, for "run")."""
    talven_register()
    from pymol.plugins import addmenuitemqt
    addmenuitemqt("TALVEN", talven_dialog)


talven_register()
