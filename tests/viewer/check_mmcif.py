#!/usr/bin/python3
"""Reads real mmCIF files and their PDB conversions by gemmi alike.

    check_mmcif.py TALVEN EXAMPLES_DIR

For every *.cif and *.cif.gz of Biopython's test structures (Debian package
python-biopython-doc), `gemmi convert` writes the PDB file; talven then runs
on the mmCIF file and on that PDB file, on the plain path and on the
symmetry path (rotations and translations, EXAMPLES_DIR/ops_rot_trn.txt),
and the two output files of each path must be equal byte for byte.

A file that gemmi cannot convert, or that talven refuses with a report, is
listed and not compared; at least 10 files must be compared equal. Any
other end of talven (a signal, another status, no report) is a failure.

Exit status 77 (a skip for CTest) when the structures or gemmi are missing.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
STRUCTURES = "/usr/share/doc/python-biopython-doc/Tests/PDB"
FEWEST_EQUAL = 10
PATHS = [("plain", "2\n"), ("symmetry", "1\nops_rot_trn.txt\n2\n")]


def run_talven(talven, folder, source, path_answers):
    """The output bytes, or the report of a refusal; None after a crash."""
    output = os.path.join(folder, "out.pdb")
    if os.path.exists(output):
        os.remove(output)
    result = subprocess.run([talven], input=f"{source}\nout.pdb\n{path_answers}".encode(),
                            cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    report = result.stderr.decode(errors="replace").strip()
    if result.returncode == 0 and not report:
        with open(output, "rb") as f:
            return True, f.read()
    if result.returncode == 2 and report.startswith("talven: ") and "\n" not in report:
        return False, report
    return None, f"status {result.returncode}, standard error {report!r}"


def check(talven, gemmi, examples, structure):
    """'equal', a line to list, or a problem."""
    name = os.path.basename(structure)
    with tempfile.TemporaryDirectory() as folder:
        cif = "in.cif.gz" if name.endswith(".gz") else "in.cif"
        shutil.copyfile(structure, os.path.join(folder, cif))
        shutil.copyfile(os.path.join(examples, "ops_rot_trn.txt"),
                        os.path.join(folder, "ops_rot_trn.txt"))
        converted = subprocess.run([gemmi, "convert", "--from=mmcif", "--to=pdb", cif, "in.pdb"],
                                   cwd=folder, capture_output=True, text=True)
        listed = None
        if converted.returncode != 0:
            reason = (converted.stderr or converted.stdout).strip().splitlines()
            listed = "gemmi cannot convert it: " + (reason[0] if reason else "no reason given")
        for path, answers in PATHS:
            from_cif = run_talven(talven, folder, cif, answers)
            if from_cif[0] is None:
                return "problem", f"{name}, {path} path, from the mmCIF file: {from_cif[1]}"
            if listed:
                continue
            from_pdb = run_talven(talven, folder, "in.pdb", answers)
            if from_pdb[0] is None:
                return "problem", f"{name}, {path} path, from gemmi's PDB file: {from_pdb[1]}"
            if not (from_cif[0] and from_pdb[0]):
                listed = "talven refuses it: " + (from_cif[1] if not from_cif[0] else
                                                  "gemmi's PDB file: " + from_pdb[1])
                continue
            if from_cif[1] != from_pdb[1]:
                return "problem", (f"{name}, {path} path: the outputs differ "
                                   f"({first_difference(from_cif[1], from_pdb[1])})")
        return ("listed", f"{name}: {listed}") if listed else ("equal", name)


def first_difference(a, b):
    lines_a, lines_b = a.splitlines(), b.splitlines()
    for number, (x, y) in enumerate(zip(lines_a, lines_b), 1):
        if x != y:
            return f"line {number}: {x.decode(errors='replace')!r} from the mmCIF file, " \
                   f"{y.decode(errors='replace')!r} from the PDB file"
    return f"{len(lines_a)} lines from the mmCIF file, {len(lines_b)} from the PDB file"


def main():
    talven, examples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    gemmi = shutil.which("gemmi")
    if not os.path.isdir(STRUCTURES):
        print(f"SKIPPED: {STRUCTURES} is missing (Debian package python-biopython-doc)")
        return SKIP
    if gemmi is None:
        print("SKIPPED: the gemmi program is missing (Debian package gemmi)")
        return SKIP
    structures = sorted(glob.glob(os.path.join(STRUCTURES, "*.cif")) +
                        glob.glob(os.path.join(STRUCTURES, "*.cif.gz")))
    results = {"equal": [], "listed": [], "problem": []}
    for structure in structures:
        kind, line = check(talven, gemmi, examples, structure)
        results[kind].append(line)
    print(f"equal on both paths: {', '.join(results['equal'])}")
    for line in results["listed"]:
        print("  not compared:", line)
    for line in results["problem"]:
        print("  PROBLEM:", line)
    if len(results["equal"]) < FEWEST_EQUAL:
        print(f"  PROBLEM: only {len(results['equal'])} files compared equal, "
              f"at least {FEWEST_EQUAL} must")
        return 1
    return 1 if results["problem"] else 0


if __name__ == "__main__":
    sys.exit(main())
