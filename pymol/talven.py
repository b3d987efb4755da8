"""TALVEN for PyMOL: the commands talven and talven_list.

Load once with "run /path/to/talven.py" (or put that line in ~/.pymolrc, or
install the file with PyMOL's plugin manager), then:

    talven 1abc.cif.gz, assembly=1
    talven_list 1abc.cif.gz

Both run the program talven-cli: the one named by the environment variable
TALVEN_CLI, else the one installed beside this file (<prefix>/bin when this
file is <prefix>/share/talven/talven.py), else the one on the PATH.
"""
import os
import re
import shutil
import subprocess
import tempfile

from pymol import CmdException, cmd

# Where this file is: "run" executes it in PyMOL's own namespace, where
# __file__ is PyMOL's and __script__ this file's.
TALVEN_EXTENSION_FILE = os.path.abspath(globals().get("__script__") or __file__)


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


def read_segment_map(path):
    """The rows of talven-cli's --map file, as dicts keyed by its header."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:] if line]


def talven_flag(value):
    return str(value).strip().lower() in ("1", "on", "yes", "true")


def talven(file, name="", assembly="", crystal=0, around="", ncs=0, ops="", kind="",
           *, _self=cmd):
    """
DESCRIPTION

    "talven" loads a structure file prepared by talven-cli as one object,
    every chain, ligand group and symmetry copy a segment of its own. It
    makes one selection per copy (NAME_copy1, NAME_copy2, ...) and one per
    chain of the file (NAME_chainA, ...), and colours the carbons of each
    copy in a colour of their own. At most one source of copies:

      assembly=ID      the biological assembly ID of the file
      crystal=1        the unit cell: one copy per space-group operation
      around=D         the crystal neighbours within D angstrom
      ncs=1            the NCS copies that the file describes
      ops=FILE, kind=K an operator file (K=1 rotations, K=2 with translations)

USAGE

    talven file [, name [, assembly=ID | crystal=1 | around=D | ncs=1 | ops=FILE, kind=K ]]

ARGUMENTS

    file = PDB or mmCIF file, plain or gzip-compressed
    name = object name {default: the file name up to its first dot}

EXAMPLES

    talven 1abc.cif.gz, assembly=1
    talven 1abc.cif.gz, cell, crystal=1
    talven 1abc.pdb, around=6

SEE ALSO

    talven_list
    """
    options = []
    if str(assembly).strip():
        options.append(f"--assembly={assembly}")
    if talven_flag(crystal):
        options.append("--crystal")
    if str(around).strip():
        options.append(f"--around={around}")
    if talven_flag(ncs):
        options.append("--ncs")
    if str(ops).strip():
        options.append("--ops=" + os.path.abspath(_self.exp_path(ops)))
    if str(kind).strip():
        options.append(f"--kind={kind}")
    source = os.path.abspath(_self.exp_path(file))
    # Named as talven-cli names the object of its --pml script.
    name = talven_object_name(name or os.path.basename(source).split(".")[0], _self)

    # talven-cli writes the script that loads the file, selects every copy
    # and chain and colours the copies, as "talven-cli --pml" does for
    # anyone; the segment map gives the summary.
    with tempfile.TemporaryDirectory(prefix="talven-") as folder:
        map_file = os.path.join(folder, "talven.map")
        script = os.path.join(folder, "talven.pml")
        # PDB, which PyMOL loads a little faster; mmCIF where the PDB format
        # cannot hold the structure (long chains, residue numbers past 9999).
        for ending in (".pdb", ".cif"):
            written = os.path.join(folder, "talven" + ending)
            try:
                _, messages = run_talven_cli([*options, "--map=" + map_file, "--pml=" + script,
                                              "--object=" + name, "--", source, written])
                break
            except CmdException as refusal:
                if ending == ".cif" or "write an output ending in .cif" not in str(refusal):
                    raise
        segments = read_segment_map(map_file)
        _self.load(script)
    for line in messages.splitlines():
        if line.startswith("talven-cli: warning:"):
            print(line)

    # Each model repeats the segment identifiers of the first: they are
    # counted once, as PyMOL shows them; the atoms are the object's.
    copies = len({row["copy"] for row in segments})
    chains = len({row["chain"] for row in segments})
    identifiers = len({row["segment"] for row in segments})
    models = len({row["model"] for row in segments})
    print(f" talven: {name}: {plural(_self.count_atoms(name), 'atom', 'atoms')} of "
          f"{plural(chains, 'chain', 'chains')} in "
          f"{plural(identifiers, 'segment', 'segments')}, {plural(copies, 'copy', 'copies')}" +
          (f", {models} models" if models > 1 else ""))


def plural(count, one, many):
    return f"{count} {one if count == 1 else many}"


def talven_list(file, *, _self=cmd):
    """
DESCRIPTION

    "talven_list" prints what a structure file holds for the talven
    command: its biological assemblies, space group and cell, and NCS
    operators (talven-cli --list).

USAGE

    talven_list file

EXAMPLE

    talven_list 1abc.cif.gz

SEE ALSO

    talven
    """
    text, _ = run_talven_cli(["--list", "--", os.path.abspath(_self.exp_path(file))])
    print(text, end="")
    return text


cmd.extend("talven", talven)
cmd.extend("talven_list", talven_list)
