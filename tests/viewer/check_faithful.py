#!/usr/bin/python3
"""PyMOL reads from talven-cli's output what it reads from the input.

    check_faithful.py TALVEN_CLI [NAME...]

For every real PDB and mmCIF file (plain or gzipped) of Debian's data
packages python-biopython-doc, pymol-data, python3-prody-tests and
theseus-examples (or only the files of the given names), runs talven-cli in
its default mode (in batches, -d) and loads input and output into one PyMOL instance (atoms
in file order, each model a state of its own atoms), then compares them
state by state and atom by atom: residue name, number and insertion code,
atom name, element, formal charge (per residue, as a set), record type, chain, coordinates (within
0.001 A), occupancy and B (within the 0.005 of the PDB format's two
decimals), and the number of states and of atoms in each.

What talven-cli changes on purpose is not a difference: the segment
identifiers, chain 9 for a HETATM of blank chain, and one alternate position
per residue (the input's atoms are restricted to those `restricted` keeps).
Files with the content of one compared before are skipped, files broken on
purpose or with malformed columns are left out (LEFT_OUT), and structures
that the PDB format cannot hold must be refused for PDB output
(PAST_PDB_FORMAT); all of it is said in the output. Differences that coming
fixes mend are listed in KNOWN and reported as known; any other difference
fails, and so does an entry of KNOWN that no longer differs.

Exit status 77 (a skip for CTest) when the pymol2 or numpy module, or every
data package, is missing.
"""
import collections
import concurrent.futures
import gzip
import hashlib
import os
import subprocess
import sys
import tempfile

from viewer_support import SKIP, missing_module, start_pymol

# (Debian package, folder searched for structure files).
PACKAGES = [
    ("python-biopython-doc", "/usr/share/doc/python-biopython-doc/Tests"),
    ("pymol-data", "/usr/share/pymol"),
    ("python3-prody-tests", "/usr/lib/python3/dist-packages/prody/tests/datafiles"),
    ("theseus-examples", "/usr/share/doc/theseus/examples"),
]
EXTENSIONS = (".pdb", ".ent", ".cif", ".mmcif")

# The output forms compared: (form, the OUTPUT's ending, the options that
# ask a batch for it).
OUTPUT_FORMS = [("pdb", ".pdb", []), ("cif", ".cif", ["--format", "cif"])]

# Files converted by one talven-cli batch: a process start is dear under the
# sanitizers. A file that a batch does not write is converted alone, for its
# status and report.
BATCH = 16

COORD_TOLERANCE = 0.001  # A
NUMBER_TOLERANCE = 0.0051  # occupancy and B: the PDB format's two decimals

# Files not compared, by name, each with its reason.
LEFT_OUT = {
    "a_structure.pdb.gz": "broken on purpose: PyMOL drops its atoms after the first ENDMDL",
    "a_structure.cif.gz": "broken on purpose: the mmCIF form of a_structure.pdb.gz",
    "pdb1tw7_step3_charmm2namd_doubled_hex.pdb":
        "malformed columns: serial and residue numbers past the columns' decimal range "
        "written in hexadecimal ('271a'), which neither PyMOL nor the PDB format reads as such",
    "chem_comp_bond-top100.cif": "not a structure: a dictionary of chemical components",
}

# Structures that the PDB format cannot hold: PDB output refuses them
# (status 2), other output forms are compared.
PAST_PDB_FORMAT = {
    "mmcif_6zu5.cif": "chain identifiers of three characters ('L50')",
    "pdb1tw7_step3_charmm2namd_doubled_h36.pdb": "residue numbers past 9999",
}

# Files whose input PyMOL itself misreads, so that a faithful output cannot
# read the same: (output form, file) and the reason.
INPUT_MISREAD = {
    ("cif", "pdb1tw7_step3_charmm2namd_doubled_h36.pdb"):
        "PyMOL reads the input's hybrid-36 residue numbers ('A000') as 0; the mmCIF output "
        "holds them as the numbers they stand for (10000)",
}

# Differences of today's talven-cli: (output form, file, field, atoms
# differing, cause). Each entry goes when the fix of its cause lands: the
# check fails on an entry that no longer differs or differs in another count.
IMPLIED_DECIMALS = ("an occupancy without a decimal point, '3' (a z coordinate of four decimals "
                    "runs into column 55), read with two implied decimals as 0.03; PyMOL reads 3.0")
CIF_GUESSES = ("no element in the input: PyMOL guesses it from the PDB atom name's columns, "
               "which the mmCIF output does not have")
KNOWN = [
    ("pdb", "pdb2nwl-opm.pdb", "q", 4002, IMPLIED_DECIMALS),
    ("cif", "pdb2nwl-opm.pdb", "q", 4002, IMPLIED_DECIMALS),
    # Where the input names no element, PyMOL guesses one from the atom
    # name's columns in PDB files; mmCIF has no columns to guess from.
    ("cif", "odd01.pdb", "elem", 3, CIF_GUESSES),
    ("cif", "odd02.pdb", "elem", 2, CIF_GUESSES),
    ("cif", "pdb1tw7_step3_charmm2namd.pdb", "elem", 8, CIF_GUESSES),
    # Meant, and staying: PyMOL takes CHARMM's chloride CLA for a carbon
    # from its name; the output writes its element.
    ("pdb", "pdb1tw7_step3_charmm2namd.pdb", "elem", 8,
     "no element in the input: PyMOL reads the ion CLA (column 14) as a carbon; the output "
     "writes its element, chlorine"),
]


# What is read of every atom: the compared fields, then the alternate
# location, the segment and the coordinates.
FIELDS = ["resn", "resi", "name", "elem", "formal_charge", "type", "chain", "q", "b"]
READ = "atoms.append((" + ", ".join(FIELDS + ["alt", "segi", "x", "y", "z"]) + "))"
RESN, RESI, NAME, _, CHARGE, TYPE, CHAIN, Q, B = range(len(FIELDS))
ALT, SEGI, XYZ = len(FIELDS), len(FIELDS) + 1, len(FIELDS) + 2
EXACT = list(enumerate(FIELDS[:Q]))
NUMBERS = [("q", slice(Q, Q + 1), NUMBER_TOLERANCE), ("b", slice(B, B + 1), NUMBER_TOLERANCE),
           ("coordinates", slice(XYZ, XYZ + 3), COORD_TOLERANCE)]


def structure_files():
    """(package, path) of every structure file of the installed packages,
    and the packages missing."""
    found, missing = [], []
    for package, folder in PACKAGES:
        if not os.path.isdir(folder):
            missing.append(package)
            continue
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                bare = name[:-3] if name.endswith(".gz") else name
                if bare.lower().endswith(EXTENSIONS):
                    found.append((package, os.path.join(root, name)))
    return found, missing


def content_digest(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def convert(cli, source, output):
    """Runs talven-cli: None when it succeeded, else its status and report."""
    result = subprocess.run([cli, "-q", source, output], capture_output=True, text=True)
    if result.returncode == 0:
        return None
    return result.returncode, result.stderr.strip()


def batch_name(path):
    """What talven-cli -d names the output of PATH, without the ending."""
    name = os.path.basename(path)
    name = name[:-3] if name.endswith(".gz") else name
    return next((name[:-len(e)] for e in EXTENSIONS if name.lower().endswith(e)), name)


def convert_batch(cli, paths, folder):
    """Converts PATHS in every output form: per path, per form, (form,
    output, None or the failure's status and report)."""
    done = [[] for _ in paths]
    for form, ending, options in OUTPUT_FORMS:
        into = tempfile.mkdtemp(dir=folder)
        subprocess.run([cli, "-q", "-j", "1", *options, "-d", into, *paths],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for path, outputs in zip(paths, done):
            output = os.path.join(into, batch_name(path) + ending)
            failure = None if os.path.exists(output) else convert(cli, path, output)
            outputs.append((form, output, failure))
    return done


def batches(files):
    """Runs of at most BATCH files whose outputs' names differ."""
    run, names = [], set()
    for item in files:
        name = batch_name(item[1])
        if len(run) == BATCH or name in names:
            yield run
            run, names = [], set()
        run.append(item)
        names.add(name)
    if run:
        yield run


def pymol_states(cmd, path, name):
    """Per state of PATH as PyMOL loads it, its atoms as READ gives them."""
    # Each model a state of its own atoms: PyMOL's PDB and mmCIF readers
    # match up the atoms of models that hold different atoms differently.
    cmd.load(path, name, discrete=1)
    if name not in cmd.get_names():
        return []
    states = []
    for state in range(1, cmd.count_states(name) + 1):
        atoms = []
        cmd.iterate_state(state, name, READ, space={"atoms": atoms})
        states.append(atoms)
    return states


def restricted(atoms):
    """The input's atoms that talven-cli keeps, in order: one position per
    residue, its blank or A one where it has one, else its first listed; an
    atom missing there from its first listed other position, where the
    residue has the same name in that position."""
    def residue(a):  # not the residue name: alternate positions may differ in it
        return a[SEGI], a[CHAIN], a[RESI]

    residues = collections.defaultdict(list)
    for a in atoms:
        residues[residue(a)].append(a)
    kept = set()
    for members in residues.values():
        usual = [a for a in members if a[ALT] in ("", "A")]
        chosen = usual if usual else [a for a in members if a[ALT] == members[0][ALT]]
        names = {a[NAME] for a in chosen}
        kept.update(id(a) for a in chosen)
        for a in members:
            if a[NAME] not in names and a[RESN] == chosen[0][RESN]:
                names.add(a[NAME])
                kept.add(id(a))
    return [a for a in atoms if id(a) in kept]


def same(field, given, written):
    if field == "elem":
        return given.upper() == written.upper()  # PyMOL's guess is 'Ca', its reading 'CA'
    return given == written


def compare_state(given, written):
    """Per differing field: (atoms differing, the first examples)."""
    import numpy
    if len(given) != len(written):
        return {"atoms": (abs(len(given) - len(written)),
                          [f"{len(given)} atoms in the input, {len(written)} written"])}
    differences = {}

    def note(field, i, a, b):
        count, examples = differences.get(field, (0, []))
        if len(examples) < 3:
            g = given[i]
            examples.append(f"atom {i + 1} ({g[RESN]} {g[CHAIN]}{g[RESI]} {g[NAME]}): "
                            f"{a!r} from the input, {b!r} from the output")
        differences[field] = (count + 1, examples)

    for i, (g, w) in enumerate(zip(given, written)):
        if g[:Q] == w[:Q]:
            continue
        for f, field in EXACT:
            if field == "formal_charge":
                continue
            if not same(field, g[f], w[f]):
                if field == "chain" and g[f] == "" and w[f] == "9" and g[TYPE] == "HETATM":
                    continue
                note(field, i, g[f], w[f])
    # Where the input gives no charge, PyMOL's valence guess may put a
    # residue's charge on either of two equivalent atoms (a phosphate's O1N or
    # O2N), depending on what else it has loaded: the charges of each residue
    # are compared as a set.
    residues = collections.defaultdict(lambda: ([], [], []))
    for i, (g, w) in enumerate(zip(given, written)):
        indices, given_charges, written_charges = residues[g[CHAIN], g[RESI], g[RESN]]
        indices.append(i)
        given_charges.append(g[CHARGE])
        written_charges.append(w[CHARGE])
    for indices, given_charges, written_charges in residues.values():
        if sorted(given_charges) != sorted(written_charges):
            for i, a, b in zip(indices, given_charges, written_charges):
                if a != b:
                    note("formal_charge", i, a, b)
    if given:
        for field, columns, tolerance in NUMBERS:
            a = numpy.array([g[columns] for g in given], dtype=float)
            b = numpy.array([w[columns] for w in written], dtype=float)
            for i in numpy.nonzero((numpy.abs(a - b) > tolerance).any(axis=1))[0]:
                note(field, int(i), tuple(a[i].round(4)), tuple(b[i].round(4)))
    return differences


def compare(given, written):
    """Per differing field: (atoms differing, the first examples)."""
    if len(given) != len(written):
        return {"states": (1, [f"{len(given)} states in the input, {len(written)} written"])}
    differences = {}
    for state, (g, w) in enumerate(zip(given, written), 1):
        for field, (count, examples) in compare_state(restricted(g), w).items():
            total, first = differences.get(field, (0, []))
            first = first or [f"state {state}: {e}" for e in examples]
            differences[field] = (total + count, first)
    return differences


def chosen_files(names):
    """(package, path) of the files to compare; what is not compared, said."""
    files, missing = structure_files()
    for package in missing:
        print(f"note: Debian package {package} is not installed; its files are not compared")
    chosen, seen = [], {}
    for package, path in files:
        name = os.path.basename(path)
        if names and name not in names:
            continue
        if name in LEFT_OUT:
            print(f"left out: {package} {name}: {LEFT_OUT[name]}")
            continue
        digest = content_digest(path)
        if digest in seen:
            print(f"skipped: {package} {path}: the same content as {seen[digest]}")
            continue
        seen[digest] = path
        chosen.append((package, path))
    return chosen


def conversions(cli, files, folder):
    """Per file, in order: (package, path, [(form, output, failure) of each
    output form]); talven-cli converts the next batches meanwhile."""
    def finished(run, job):
        return [(package, path, outputs) for (package, path), outputs in zip(run, job.result())]

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        running = collections.deque()
        for run in batches(files):
            running.append((run, pool.submit(convert_batch, cli, [p for _, p in run], folder)))
            if len(running) > 2:
                yield from finished(*running.popleft())
        while running:
            yield from finished(*running.popleft())


def differences_of(cmd, given, name, form, output, failure):
    """What PyMOL reads otherwise from OUTPUT than it read from the input
    (GIVEN, per state), per field; None when there is nothing to compare
    (said why)."""
    if not any(given):
        if not failure and any(pymol_states(cmd, output, "written")):
            return {"atoms": (1, ["atoms written where PyMOL reads none from the input"])}
        print(f"not compared: {form} {name}: PyMOL reads no atoms from the input "
              f"({'refused' if failure else 'converted'} by talven-cli)")
        return None
    if (form, name) in INPUT_MISREAD:
        print(f"not compared: {form} {name}: {INPUT_MISREAD[form, name]}")
        return None
    if form == "pdb" and name in PAST_PDB_FORMAT:
        if failure and failure[0] == 2:
            print(f"refused as expected: {form} {name}: {PAST_PDB_FORMAT[name]}: {failure[1]}")
            return None
        return {"run": (1, ["written, though the PDB format cannot hold "
                            + PAST_PDB_FORMAT[name]])}
    if failure:
        return {"run": (1, [f"status {failure[0]}: {failure[1]}"])}
    written = pymol_states(cmd, output, "written")
    cmd.delete("written")
    return compare(given, written)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: check_faithful.py TALVEN_CLI [NAME...]")
    cli, names = os.path.abspath(sys.argv[1]), set(sys.argv[2:])
    skip = missing_module([("pymol2", "python3-pymol"), ("numpy", "python3-numpy")])
    if skip:
        print(skip)
        return SKIP
    files = chosen_files(names)
    if not files:
        print("SKIPPED: no structure file of the data packages is installed")
        return SKIP

    known = {(form, name, field): (count, cause) for form, name, field, count, cause in KNOWN}
    seen_known, problems = set(), []
    pymol = start_pymol(retain_order=True)
    cmd = pymol.cmd
    with tempfile.TemporaryDirectory(prefix="check_faithful.") as folder:
        for package, path, outputs in conversions(cli, files, folder):
            name = os.path.basename(path)
            cmd.delete("all")
            given = pymol_states(cmd, path, "given")
            for form, output, failure in outputs:
                differences = differences_of(cmd, given, name, form, output, failure) or {}
                if os.path.exists(output):
                    os.remove(output)
                for field, (count, examples) in sorted(differences.items()):
                    where = f"{form} {package} {name} {field}"
                    expected = known.get((form, name, field))
                    if expected and expected[0] == count:
                        seen_known.add((form, name, field))
                        print(f"known: {where}: {count} ({expected[1]}); first {examples[0]}")
                    elif expected:
                        seen_known.add((form, name, field))
                        problems.append(f"{where}: {count} differ, KNOWN says {expected[0]} "
                                        f"({expected[1]}); " + "; ".join(examples))
                    else:
                        problems.append(f"{where}: {count} differ; " + "; ".join(examples))
    pymol.stop()

    compared = {os.path.basename(path) for _, path in files}
    for form, name, field in sorted(set(known) - seen_known):
        if name in compared:
            problems.append(f"{form} {name} {field}: no longer differs; remove it from KNOWN")
    for problem in problems:
        print("PROBLEM:", problem)
    print(f"{len(files)} files compared in {len(OUTPUT_FORMS)} output form(s): "
          f"{len(seen_known)} known differences, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
