#!/usr/bin/python3
"""PyMOL draws from talven-cli's output the cartoon the input deposits.

    check_secondary.py TALVEN_CLI

For NMR ensembles (ubiquitin's 2K39 of python3-prody-tests, 1S40 of
theseus-examples, 2BEG of python-biopython-doc as mmCIF) and a crystal structure (1A8O), the
output in both forms, and with two copies (--symmetry C2; the mmCIF
output's copy 2 names its chains A-2, ...): every residue has the secondary
structure PyMOL reads from the input's first model. PyMOL assigns none of
its own to an object of several states, and its own to one of a single
state, so the output must carry the file's helices and strands.

Exit status 77 when the pymol2 module is missing; a structure that is not
installed is said, and its checks skipped.
"""
import collections
import gzip
import os
import subprocess
import sys
import tempfile

from viewer_support import (BIOPYTHON_PDB, SKIP, Missing, expect, missing_module, run_checks,
                            start_pymol, summary)

INPUTS = [
    "/usr/lib/python3/dist-packages/prody/tests/datafiles/pdb2k39_ca.pdb",
    "/usr/share/doc/theseus/examples/1s40.pdb.gz",
    f"{BIOPYTHON_PDB}/2BEG.pdb.gz",
    f"{BIOPYTHON_PDB}/2BEG.cif.gz",
    f"{BIOPYTHON_PDB}/1A8O.cif.gz",
]


def first_model(path, folder):
    """A PDB file's first model with its header, as a file of its own; an
    mmCIF file as it is (PyMOL gives every state the first one's)."""
    if ".cif" in path:
        return path
    opener = gzip.open if path.endswith(".gz") else open
    lines = []
    with opener(path, "rt") as f:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if not line.startswith("MODEL"):
                lines.append(line)
    first = os.path.join(folder, "first.pdb")
    with open(first, "w") as f:
        f.writelines(lines)
    return first


def residues_ss(cmd, path):
    """(copy's chain, residue) -> secondary structure; the states."""
    cmd.load(path, "structure")
    ss = {}
    cmd.iterate("structure", "ss_of[(chain, resi)] = ss", space={"ss_of": ss})
    states = cmd.count_states("structure")
    cmd.delete("structure")
    return ss, states


def deposited(cli, cmd, folder, path, form, options):
    if not os.path.exists(path):
        raise Missing(path)
    reference, _ = residues_ss(cmd, first_model(path, folder))
    output = os.path.join(folder, "out." + form)
    run = subprocess.run([cli, "-q", *options, path, output], capture_output=True, text=True)
    expect(run.returncode == 0, f"talven-cli failed: {run.stderr.strip()}")
    written, states = residues_ss(cmd, output)
    copies = collections.Counter()
    for (chain, resi), ss in written.items():
        base = chain
        if form == "cif" and "-" in chain:
            base = chain[:chain.rindex("-")]
        copies[chain != base] += 1
        expect(reference.get((base, resi)) == ss,
               f"residue {resi} of chain {chain}: {ss!r}, the input's first model "
               f"{reference.get((base, resi))!r}")
    counts = collections.Counter(ss for ss in written.values())
    expect(counts["H"] + counts["S"] > 0, "no helix or strand")
    if options and form == "cif":
        expect(copies[True] == copies[False], f"copy 2 named apart in {copies[True]} residues")
    return f"{states} states; {counts['H']} helix and {counts['S']} strand residues"


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    missing = missing_module([("pymol2", "python3-pymol")])
    if missing:
        print(missing)
        return SKIP
    cli = sys.argv[1]
    pymol = start_pymol()
    cmd = pymol.cmd
    with tempfile.TemporaryDirectory() as folder:
        checks = []
        for path in INPUTS:
            for form in ("pdb", "cif"):
                for options in ([], ["--symmetry", "C2"]):
                    label = f"{os.path.basename(path)} as {form} {' '.join(options)}".strip()
                    checks.append((label, lambda p=path, f=form, o=options:
                                   deposited(cli, cmd, folder, p, f, o)))
        passed, failed, skipped, _ = run_checks(checks)
    pymol.stop()
    return summary(passed, failed, skipped)


if __name__ == "__main__":
    sys.exit(main())
