#!/usr/bin/python3
"""Checks the PyMOL command "talven" in talven-cli's terms turned into PyMOL's.

    check_command.py TALVEN_CLI EXAMPLES_DIR EXTENSION_PATH BCIF_FILE

- Every copy source and option of talven-cli that the command takes
  (symmetry, center, axis, around with near, keep_overlaps, write_ops, map)
  gives in PyMOL the atoms of talven-cli's own output with those options,
  and the files talven-cli writes.
- Each failure is one line in the command's words: argument names
  (ops=, kind=), never an option of talven-cli (--ops), never a traceback;
  nothing is loaded.
- An archive code finds its entry in fetch_path in every form that PyMOL's
  fetch, the archive or a user leaves there (.cif, .cif.gz, .bcif, .pdb,
  .pdb.gz, pdbXXXX.ent.gz, in capitals too), offline, without fetching.

Exit status 77 (a skip for CTest) when the pymol module or a file is missing.
"""
import contextlib
import gzip
import io
import os
import re
import subprocess
import sys
import tempfile

from viewer_support import (SKIP, CheckFailed, expect, load_extension, missing_module, new_pymol,
                            start_pymol)

# A short chain and an acetate in a small P 21 21 21 cell: neighbours
# within a few angstrom, fewer near the acetate alone.
CRYSTAL_PDB = """\
CRYST1   12.000   14.000   16.000  90.00  90.00  90.00 P 21 21 21    4
ATOM      1  N   GLY A   1       1.000   1.000   1.000  1.00 10.00           N
ATOM      2  CA  GLY A   1       2.400   1.200   1.100  1.00 10.00           C
ATOM      3  C   GLY A   1       3.000   2.500   1.500  1.00 10.00           C
ATOM      4  O   GLY A   1       2.400   3.500   1.800  1.00 10.00           O
ATOM      5  N   ALA A   2       4.300   2.600   1.400  1.00 10.00           N
ATOM      6  CA  ALA A   2       5.000   3.800   1.800  1.00 10.00           C
HETATM    7  C   ACT B 101      10.500  12.000  14.500  1.00 20.00           C
HETATM    8  O   ACT B 101      11.200  12.800  15.100  1.00 20.00           O
"""
# A chain of two characters, which the PDB format cannot hold.
LONG_CHAIN_CIF = """data_long
loop_
_atom_site.group_PDB
_atom_site.id
_atom_site.type_symbol
_atom_site.label_atom_id
_atom_site.label_comp_id
_atom_site.label_asym_id
_atom_site.label_seq_id
_atom_site.Cartn_x
_atom_site.Cartn_y
_atom_site.Cartn_z
_atom_site.auth_seq_id
_atom_site.auth_asym_id
ATOM 1 N N GLY A 1 1.0 1.0 1.0 1 AB
ATOM 2 C CA GLY A 1 2.4 1.2 1.1 1 AB
"""
IDENTITY_TWICE = "2\n1 0 0\n0 1 0\n0 0 1\n1 0 0\n0 1 0\n0 0 1\n"


def typed(cmd, line):
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed), contextlib.redirect_stderr(printed):
        cmd.do(line)
    return printed.getvalue()


def atoms_of(cmd, selection):
    atoms = []
    cmd.iterate_state(1, selection, "atoms.append((rank, name, resn, chain, round(x, 3), "
                      "round(y, 3), round(z, 3)))", space={"atoms": atoms})
    return sorted(atoms)


def cli_output(cli, folder, options, source):
    """The atoms PyMOL loads from talven-cli's output with OPTIONS."""
    out = os.path.join(folder, "by_cli.pdb")
    result = subprocess.run([cli, "-q", *options, source, out], capture_output=True, text=True)
    expect(result.returncode == 0, f"talven-cli {options}: {result.stderr.strip()}")
    p = start_pymol()
    p.cmd.load(out, "plain")
    return atoms_of(p.cmd, "plain")


def check_sources_and_options(extension, cli, folder, example, crystal):
    ops = os.path.join(folder, "identity_twice.txt")
    with open(ops, "w") as f:
        f.write(IDENTITY_TWICE)
    cases = (
        (example, "symmetry=C3", ["--symmetry", "C3"]),
        (example, "symmetry=D2, center=(1,2,3), axis=[1 0 0]",
         ["--symmetry", "D2", "--center", "1,2,3", "--axis", "1,0,0"]),
        (example, "symmetry=(H,4.75,-1.2,5)", ["--symmetry", "H,4.75,-1.2,5"]),
        (example, f"ops={ops}, kind=1", ["--ops", ops, "--kind", "1"]),
        (example, f"ops={ops}, kind=1, keep_overlaps=1",
         ["--ops", ops, "--kind", "1", "--keep-overlaps"]),
        (crystal, "around=3", ["--around", "3"]),
        (crystal, "around=3, near=resn ACT", ["--around", "3", "--near", "resn ACT"]),
    )
    counts = set()
    for source, line, options in cases:
        want = cli_output(cli, folder, options, source)
        p = new_pymol(extension)
        printed = typed(p.cmd, f"talven {source}, obj, {line}")
        got = atoms_of(p.cmd, "obj")
        expect(got == want, f"'{line}': {len(got)} atoms, talven-cli {options} writes "
                            f"{len(want)} (or elsewhere); printed {printed!r}")
        counts.add((source, len(got)))
    expect(len(counts) == len(cases) - 1, f"the cases give only {sorted(counts)}: some "
                                          "argument did not reach talven-cli")

    written = {}
    for argument, option in (("write_ops", "--write-ops"), ("map", "--map")):
        theirs, ours = (os.path.join(folder, f"{argument}_{who}.txt") for who in ("cli", "cmd"))
        subprocess.run([cli, "-q", "--symmetry", "C3", option, theirs, example,
                        os.path.join(folder, "x.pdb")], check=True)
        p = new_pymol(extension)
        typed(p.cmd, f"talven {example}, symmetry=C3, {argument}={ours}")
        with open(theirs) as a, open(ours) as b:
            written[argument] = a.read()
            expect(written[argument] == b.read() and written[argument],
                   f"{argument}= writes another file than talven-cli {option}")
    # talven-cli's warnings before the summary, in the command's words.
    scaling = os.path.join(folder, "scaling.txt")
    with open(scaling, "w") as f:
        f.write("1\n2 0 0\n0 2 0\n0 0 2\n")
    p = new_pymol(extension)
    printed = typed(p.cmd, f"talven {example}, ops={scaling}, kind=1, quiet=0").splitlines()
    expect(len(printed) == 2 and printed[0] == f" talven: warning: {scaling}: operator 1 is not "
           "a rotation: it would scale or shear the structure; it is applied as it stands" and
           printed[1].startswith(" talven: two_chains: 26 atoms"), f"printed {printed}")
    return (f"{len(cases)} sources and options as talven-cli has them; write_ops=, map=; "
            "warnings")


def check_failures(extension, example, crystal):
    """Each failure in the command's words, whole; nothing loaded."""
    ops = f"ops={example}"
    cases = (
        (f"{ops}", " Error: talven: ops= needs kind=1 (rotations only) or kind=2 (rotations "
                   "and translations)\n"),
        (f"{ops}, kind=3", " Error: talven: ops= needs kind=1 (rotations only) or kind=2 "
                           "(rotations and translations), not kind=3\n"),
        ("kind=1", " Error: talven: kind= goes with ops=: give ops= too, or leave kind= out\n"),
        ("near=chain A", " Error: talven: near= goes with around=: give around= too, or leave "
                         "near= out\n"),
        ("axis=(1,0,0)", " Error: talven: axis= goes with symmetry=: give symmetry= too, or "
                         "leave axis= out\n"),
        ("assembly=1, crystal=1", " Error: talven: assembly= and crystal= are two sources of "
                                  "copies: give one of assembly=, crystal=1, around=, ncs=1, "
                                  "ops= (with kind=) and symmetry=\n"),
        ("classic=1, symmetry=C2", " Error: talven: classic=1 writes the talven dialogue's PDB "
                                   "records, without symmetry=: leave classic=1 or those out\n"),
        ("altloc=B", " Error: talven: altloc=B: give altloc=A (blank and A positions only), or "
                     "leave it out\n"),
        ("keep_overlaps=maybe", " Error: talven: keep_overlaps=maybe is not a flag: give 1 or "
                                "0 (on/off, yes/no, true/false)\n"),
        ("colour=red", " Error: talven: colour= is no argument of talven; it takes name, "
                       "assembly, crystal, around, ncs, ops, kind, altloc, classic, format, "
                       "keep_segids, symmetry, center, axis, near, keep_overlaps, write_ops, "
                       "map, quiet (see \"help talven\")\n"),
        # A value typed without parentheses, which PyMOL cuts at its commas.
        ("symmetry=C3, center=1,2,3", " Error: talven: center=1 is not a point X,Y,Z: type it "
                                      "in parentheses, as in center=(120,120,120) (PyMOL cuts "
                                      "a value at its commas)\n"),
        ("symmetry=H,4.75,-1.2,20", " Error: talven: symmetry=H is not a helix H,RISE,TWIST,N: "
                                    "type it in parentheses, as in symmetry=(H,4.75,-1.2,20) "
                                    "(PyMOL cuts a value at its commas)\n"),
        # talven-cli's own refusals, in the command's words.
        ("around=x", " Error: talven: around= needs a positive distance in angstrom, as in "
                     "around=6; 'x' is not one; see \"help talven\"\n"),
        ("symmetry=C3, center=(1,2,x)", " Error: talven: center= needs a point X,Y,Z in "
                                        "angstrom, as in center=(120,120,120); '1,2,x' is not "
                                        "one; see \"help talven\"\n"),
    )
    for arguments, expected in cases:
        p = new_pymol(extension)
        printed = typed(p.cmd, f"talven {example}, {arguments}")
        expect(printed == expected and p.cmd.get_names("all") == [],
               f"'talven ..., {arguments}' printed {printed!r}, not {expected!r}, and left "
               f"{p.cmd.get_names('all')}")
    # Any refusal of talven-cli's, whatever its words: no option of its own,
    # and a value it names given as the argument takes it (near='resn XYZ').
    for arguments in ("symmetry=Q7", "symmetry=C3, axis=(0,0,0)", "around=3, near=frobnicate 2",
                      "around=3, near=resn XYZ"):
        p = new_pymol(extension)
        printed = typed(p.cmd, f"talven {crystal}, {arguments}")
        expect(printed.startswith(" Error: talven: ") and printed.count("\n") == 1 and
               "--" not in printed and "talven-cli" not in printed and
               "Traceback" not in printed and not re.search(r"\b[a-z_]+= ['0-9]", printed) and
               p.cmd.get_names("all") == [],
               f"'talven ..., {arguments}' printed {printed!r}")
    # The PDB form asked of what it cannot hold: the remedy said once.
    long_chain = os.path.join(os.path.dirname(crystal), "long_chain.cif")
    with open(long_chain, "w") as f:
        f.write(LONG_CHAIN_CIF)
    p = new_pymol(extension)
    printed = typed(p.cmd, f"talven {long_chain}, format=pdb")
    expect(printed.startswith(" Error: talven: ") and printed.count("\n") == 1 and
           printed.count("format=cif") == 1 and "--" not in printed and
           p.cmd.get_names("all") == [], f"'talven ..., format=pdb' printed {printed!r}")
    return f"{len(cases) + 5} failures, each a line in the command's words"


def check_fetch_forms(extension, example, compressed_cif, bcif, folder):
    """talven CODE takes the entry from fetch_path in the form found there."""
    with open(example, "rb") as f:
        pdb = f.read()
    with gzip.open(compressed_cif, "rb") as f:
        cif = f.read()
    with open(bcif, "rb") as f:
        binary = f.read()
    forms = (("1abc.cif", cif), ("1abc.cif.gz", gzip.compress(cif)), ("1abc.bcif", binary),
             ("1abc.pdb", pdb), ("1abc.pdb.gz", gzip.compress(pdb)),
             ("pdb1abc.ent.gz", gzip.compress(pdb)), ("1ABC.PDB", pdb),
             ("PDB1ABC.ENT.GZ", gzip.compress(pdb)))
    p = new_pymol(extension)
    typed(p.cmd, f"talven {example}, direct")
    want = p.cmd.count_atoms("direct")
    for entry, data in forms:
        cache = os.path.join(folder, "fetch_" + entry.replace(".", "_"))
        os.makedirs(cache)
        with open(os.path.join(cache, entry), "wb") as f:
            f.write(data)
        p = new_pymol(extension)
        p.cmd.set("fetch_path", cache)
        asked = []
        p.cmd.fetch = lambda *a, **k: asked.append(a)
        for code in ("1abc", "1ABC"):
            printed = typed(p.cmd, f"talven {code}, quiet=0")
            expect(p.cmd.get_names("objects") == ["1abc"] and
                   p.cmd.count_atoms("1abc") == want and not asked,
                   f"{entry} in fetch_path: talven {code} loads {p.cmd.get_names('objects')}, "
                   f"{p.cmd.count_atoms('1abc')} atoms (the file {want}), asked fetch {asked}; "
                   f"printed {printed!r}")
        expect(os.listdir(cache) == [entry], f"{entry}: fetch_path holds {os.listdir(cache)}")
    return f"{len(forms)} forms found in fetch_path"


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    cli, examples, extension_path, bcif = (os.path.abspath(a) for a in sys.argv[1:])
    skip = missing_module([("pymol2", "python3-pymol")])
    if skip:
        print(skip)
        return SKIP
    example = os.path.join(examples, "two_chains.pdb")
    compressed_cif = os.path.join(examples, "two_chains.cif.gz")
    for needed in (cli, extension_path, example, compressed_cif, bcif):
        if not os.path.exists(needed):
            print(f"SKIPPED: {needed} is missing")
            return SKIP
    os.environ["TALVEN_CLI"] = cli
    extension = load_extension(extension_path)
    with tempfile.TemporaryDirectory() as folder:
        crystal = os.path.join(folder, "crystal.pdb")
        with open(crystal, "w") as f:
            f.write(CRYSTAL_PDB)
        try:
            for label, check in (
                    ("sources and options",
                     lambda: check_sources_and_options(extension, cli, folder, example, crystal)),
                    ("failures", lambda: check_failures(extension, example, crystal)),
                    ("fetch_path", lambda: check_fetch_forms(extension, example, compressed_cif,
                                                             bcif, folder))):
                print(f"ok {label}: {check()}")
        except CheckFailed as e:
            print("FAILED:", e)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
