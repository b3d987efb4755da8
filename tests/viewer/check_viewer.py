#!/usr/bin/python3
"""Loads what talven writes into a real reader and checks it against the file.

    check_viewer.py pymol|gemmi TALVEN EXAMPLES_DIR

Runs the built talven on the example structure (plain, and expanded by the
two example operator files), then reads each output with PyMOL or with
gemmi and compares: the number of atoms; the (segment, chain) pairs, one
segment identifier per segment so that every symmetry copy is its own part
in the viewer; the coordinates to 0.001 (PyMOL holds single precision); the
HETATM flags; chain 9 for the former blank-chain ligand.

Exit status 77 (a skip for CTest) when the reader's module is not installed.
"""
import os
import subprocess
import sys
import tempfile

SKIP = 77


def run_talven(talven, folder, answers):
    result = subprocess.run([talven], input=answers.encode(), cwd=folder,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit("talven failed: " + result.stderr.decode())


def read_written(path):
    """The atom lines and segments of talven's output, read by columns."""
    atoms, segments, current = [], [], []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("TER"):
                segments.append(current)
                current = []
                continue
            atom = {
                "het": line.startswith("HETATM"),
                "name": line[12:16].strip(),
                "resn": line[17:20].strip(),
                "chain": line[21],
                "resi": line[22:26].strip(),
                "xyz": (float(line[30:38]), float(line[38:46]), float(line[46:54])),
                "segi": line[72:76].strip(),
            }
            atoms.append(atom)
            current.append(atom)
    return atoms, segments


def key(segi, chain, resi, resn, name):
    return (segi, chain, resi, resn, name)


def load_pymol(path):
    import pymol
    from pymol import cmd
    pymol.finish_launching(["pymol", "-cq"])
    cmd.reinitialize()
    cmd.load(path, "talven")
    found = []
    for a in cmd.get_model("talven").atom:
        found.append((key(a.segi, a.chain, a.resi, a.resn, a.name), bool(a.hetatm), tuple(a.coord)))
    assert cmd.count_atoms("talven") == len(found)
    return found


def load_gemmi(path):
    import gemmi
    structure = gemmi.read_structure(path)
    found = []
    for chain in structure[0]:
        for residue in chain:
            for a in residue:
                found.append((key(residue.segment.strip(), chain.name, str(residue.seqid.num),
                                  residue.name, a.name),
                              residue.het_flag == "H", (a.pos.x, a.pos.y, a.pos.z)))
    return found


def check(reader, path, label):
    atoms, segments = read_written(path)
    found = reader(path)
    problems = []
    if len(found) != len(atoms):
        problems.append(f"{len(found)} atoms read, {len(atoms)} written")

    # One segment identifier per segment, and no two segments alike.
    segment_ids = [{a["segi"] for a in s} for s in segments]
    if any(len(ids) != 1 for ids in segment_ids):
        problems.append("a segment with more than one segment identifier")
    if len({next(iter(ids)) for ids in segment_ids}) != len(segments):
        problems.append("two segments share a segment identifier")

    written_pairs = {(a["segi"], a["chain"]) for a in atoms}
    read_pairs = {(k[0], k[1]) for k, _, _ in found}
    if read_pairs != written_pairs:
        problems.append(f"segment/chain pairs differ: read {sorted(read_pairs)}")

    expected = {key(a["segi"], a["chain"], a["resi"], a["resn"], a["name"]): a for a in atoms}
    if len(expected) != len(atoms):
        problems.append("two atoms written with the same identifiers")
    for k, het, xyz in found:
        a = expected.get(k)
        if a is None:
            problems.append(f"atom {k} was not written")
            continue
        if het != a["het"]:
            problems.append(f"atom {k}: HETATM flag {het}")
        if max(abs(p - q) for p, q in zip(xyz, a["xyz"])) > 0.001:
            problems.append(f"atom {k}: at {xyz}, written at {a['xyz']}")
    if not any(a["chain"] == "9" and a["het"] and a["resn"] == "ACT" for a in atoms):
        problems.append("the blank-chain ligand did not get chain 9")

    summary = (f"{label}: {len(found)} atoms, {len(segments)} segments "
               f"{sorted(read_pairs)[:6]}{' ...' if len(read_pairs) > 6 else ''}")
    print(summary)
    for p in problems[:20]:
        print("  PROBLEM:", p)
    return not problems


def main():
    reader_name, talven, examples = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    try:
        reader = load_pymol if reader_name == "pymol" else load_gemmi
        __import__("pymol" if reader_name == "pymol" else "gemmi")
    except ImportError:
        print(f"SKIPPED: the {reader_name} Python module is not installed "
              f"(Debian package python3-{reader_name})")
        return SKIP

    with tempfile.TemporaryDirectory() as folder:
        for name in ("two_chains.pdb", "ops_rot.txt", "ops_rot_trn.txt"):
            with open(os.path.join(examples, name), "rb") as src, \
                    open(os.path.join(folder, name), "wb") as dst:
                dst.write(src.read())
        runs = [
            ("plain", "two_chains.pdb\nplain.pdb\n2\n", "plain.pdb"),
            ("rotations", "two_chains.pdb\nrot.pdb\n1\nops_rot.txt\n1\n", "rot.pdb"),
            ("rotations and translations", "two_chains.pdb\nscrew.pdb\n1\nops_rot_trn.txt\n2\n",
             "screw.pdb"),
        ]
        ok = True
        for label, answers, output in runs:
            run_talven(talven, folder, answers)
            ok = check(reader, os.path.join(folder, output), f"{reader_name}, {label}") and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
