#!/usr/bin/python3
"""Checks talven-cli's copies from the structure file's own operators.

    check_copies.py TALVEN_CLI EXAMPLES_DIR

On real structures from Debian's python-biopython-doc:
- every --assembly copy equals, within 0.001 A, what gemmi.make_assembly
  makes of the same (generator, operator), in PDB and mmCIF forms;
- every --crystal copy equals the cell's image by the space group's
  operation of the same rank (gemmi's operations, identity first), moved by
  whole cells so that its centre lies in the cell;
- these copies (--keep-overlaps) less the atoms that a copy places within
  0.2 A of the same atom of an earlier one are what the default writes, the
  occupancies added, and no atom of it lies on the same atom (name, residue
  name, element) of another copy: in assemblies and unit cells of real
  structures from python-biopython-doc, python3-prody-tests and pymol-data;
- --around D finds exactly the copies that a brute-force search over every
  operation and every lattice translation within 3 cells finds, and every
  copy that PyMOL's symexp makes is among them at the same coordinates
  (within 0.01 A).
On the small files of tests/data/copies (REMARK 350 with an "AND CHAINS:"
line, two mmCIF generators) against gemmi too; --write-ops read back with
--ops.

talven-cli's output is split into copies by its --map file. Exit status 77
(a skip for CTest) when the pymol, gemmi or numpy module is missing, or
when some real structure is missing and nothing failed.
"""
import collections
import itertools
import math
import os
import subprocess
import sys
import tempfile

from viewer_support import BIOPYTHON_PDB, SKIP, CheckFailed, Missing, expect, missing_module
from viewer_support import run_checks, start_pymol

TOLERANCE = 0.001  # A, between talven-cli and gemmi or the brute-force search
PYMOL_TOLERANCE = 0.01
REACH = 3  # lattice translations tried by the brute-force search, each way
MAP_HEADER = ["segment", "chain", "model", "copy", "made by", "residue of first atom",
              "residue of last atom", "atoms", "input segment", "written once",
              "bonds", "bonds to other copies"]
SAME_SPOT = 0.2  # A: an atom and its image in another copy closer than this are one
SPOT_MARGIN = 0.002  # the output's coordinates are rounded to 0.001 A

# Small files with assemblies, NCS and SMTRY operators (their copies worked
# out by hand are checked in tests/cli/copies_test.cpp).
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "copies")

# (structure, assembly): compared copy by copy with gemmi.make_assembly.
ASSEMBLIES = [("1A8O.pdb.gz", "1"), ("1A8O.cif.gz", "1"), ("3JQH.cif.gz", "1"),
              ("4CUP.cif.gz", "1"), ("1A7G.cif.gz", "1"),
              ("remark350.pdb", "1"), ("assemblies.cif", "2")]

# Compared copy by copy with the cell's images.
CRYSTALS = ["1A8O.pdb.gz", "1A8O.cif.gz", "3JQH.cif.gz", "4CUP.cif.gz", "1A7G.cif.gz",
            "2XHE.pdb.gz", "2XHE.cif.gz", "4ZHL.cif.gz"]

# (structure, distance): small enough for the brute-force search.
NEIGHBOURS = [("1A8O.pdb.gz", 5.0), ("1A8O.cif.gz", 6.0), ("3JQH.cif.gz", 5.0),
              ("1A7G.cif.gz", 5.0)]

# (structure, distance, --near SEL, the residue numbers SEL names).
NEAR = [("1A8O.cif.gz", 6.0, "resi 151-160", range(151, 161)),
        ("3JQH.cif.gz", 5.0, "chain A and resi 1-20", range(1, 21))]

# --crystal --write-ops, then the operator file given to --ops --kind 2.
ROUND_TRIPS = ["smtry.pdb", "1A8O.pdb.gz", "4ZHL.cif.gz"]

# Atoms that copies place at one spot written once: (structure, options).
PRODY = "/usr/lib/python3/dist-packages/prody/tests/datafiles"
PYMOL_DATA = "/usr/share/pymol/test/dat"
WRITTEN_ONCE = ([(name, ("--assembly", assembly_id)) for name, assembly_id in ASSEMBLIES] +
                [(name, ("--crystal",)) for name in CRYSTALS] +
                [("3JQH.cif.gz", ("--around", "5")), ("1A7G.cif.gz", ("--around", "5")),
                 ("3al1.pdb", ("--crystal",)), ("1tii.pdb", ("--crystal",)),
                 ("1tii.pdb", ("--around", "4")), ("pdb3o21.pdb", ("--crystal",)),
                 ("pdb3hsy.pdb", ("--crystal",)), ("pdb1ubi.pdb", ("--crystal",)),
                 ("twofold.pdb", ("--assembly", "1")), ("fourfold.pdb", ("--assembly", "1"))])

class Session:
    """talven-cli, a temporary folder holding the fixtures, and PyMOL."""

    def __init__(self, cli, examples, folder, cmd):
        self.cli, self.examples, self.folder, self.cmd = cli, examples, folder, cmd

    def source(self, name):
        for folder in (FIXTURES, self.examples, BIOPYTHON_PDB, PRODY, PYMOL_DATA):
            if os.path.isfile(os.path.join(folder, name)):
                return os.path.join(folder, name)
        raise Missing(os.path.join(BIOPYTHON_PDB, name))

    def run(self, name, *options):
        """Runs talven-cli on the named structure: (result, output, map) paths
        in a folder of their own."""
        folder = tempfile.mkdtemp(dir=self.folder)
        out, segment_map = os.path.join(folder, "out.pdb"), os.path.join(folder, "map.tsv")
        command = [self.cli, "-q", "--map", segment_map, *options, self.source(name), out]
        result = subprocess.run(command, cwd=folder, capture_output=True, text=True)
        result.shown = " ".join(["talven-cli", *options, name])
        return result, out, segment_map

    def copies(self, name, *options, more=False):
        """talven-cli's copies: per copy, its atoms as (key, (x, y, z)) in
        order; with `more` as (key, element, occupancy, (x, y, z))."""
        result, out, segment_map = self.run(name, *options)
        expect(result.returncode == 0,
               f"{result.shown} exited {result.returncode}: {result.stderr.strip()}")
        return read_copies(out, segment_map, more)


def atom_key(chain, resseq, icode, resname, name):
    return (chain, str(resseq), icode.strip(), resname.strip(), name.strip())


def read_copies(pdb, segment_map, more=False):
    """The atoms of each copy, told apart by the segment map."""
    with open(segment_map) as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    expect(rows and rows[0] == MAP_HEADER, f"segment map header {rows[:1]}, expected {MAP_HEADER}")
    copy_of = {(row[2], row[0]): int(row[3]) for row in rows[1:]}
    copies, model = collections.defaultdict(list), "1"
    with open(pdb) as f:
        for line in f:
            if line.startswith("MODEL"):
                model = line[10:14].strip()
            elif line.startswith(("ATOM", "HETATM")):
                segment = (model, line[72:76].strip())
                expect(segment in copy_of, f"segment {segment} of {pdb} is not in the map")
                key = atom_key(line[21], line[22:26].strip(), line[26], line[17:20], line[12:16])
                xyz = tuple(float(line[c:c + 8]) for c in (30, 38, 46))
                if more:
                    copies[copy_of[segment]].append(
                        (key, line[76:78].strip(), float(line[54:60]), xyz))
                else:
                    copies[copy_of[segment]].append((key, xyz))
    numbers = sorted(copies)
    expect(numbers == list(range(1, len(numbers) + 1)), f"copies numbered {numbers}")
    return [copies[n] for n in numbers]


def gemmi_atoms(model, move=None):
    """(key, alternate location, position) of every atom of a gemmi model,
    moved by `move` (a function of a gemmi.Position) if given."""
    return [(atom_key(chain.name, residue.seqid.num, residue.seqid.icode, residue.name, atom.name),
             atom.altloc, tuple(move(atom.pos) if move else atom.pos.tolist()))
            for chain in model for residue in chain for atom in residue]


def compare_copy(found, expected, chosen, where):
    """Every written atom within TOLERANCE of the expected atom of the same
    key; of alternate positions, the same one in every copy (`chosen`); no
    expected atom without an alternate location left out."""
    import numpy
    by_key = collections.defaultdict(list)
    for key, altloc, xyz in expected:
        by_key[key].append((altloc, numpy.array(xyz)))
    seen = set()
    for key, xyz in found:
        expect(key in by_key, f"{where}: atom {key} at {xyz} has no counterpart in the reference")
        expect(key not in seen, f"{where}: atom {key} written twice")
        seen.add(key)
        candidates = [c for c in by_key[key] if chosen.get(key, c[0]) == c[0]]
        altloc, best = min(candidates, key=lambda c: numpy.linalg.norm(c[1] - xyz))
        off = numpy.linalg.norm(best - xyz)
        expect(off <= TOLERANCE, f"{where}: atom {key} at {xyz}, expected "
                                 f"{tuple(best.round(3))} ({off:.4f} A away)")
        chosen[key] = altloc
    missing = [key for key, altloc, _ in expected if key not in seen and altloc == "\0"]
    expect(not missing, f"{where}: {len(missing)} atoms of the reference not written, "
                        f"first {missing[:3]}")


def check_assembly(s, name, assembly_id):
    """Each (generator, operator) of the assembly made alone by gemmi."""
    import gemmi
    found = s.copies(name, "--keep-overlaps", "--assembly", assembly_id)
    st = gemmi.read_structure(s.source(name))
    assembly = next((a for a in st.assemblies if a.name == assembly_id), None)
    expect(assembly is not None, f"gemmi reads no assembly {assembly_id!r} from {name}")
    expected = []
    for gen in assembly.generators:
        for op in gen.operators:
            one = gemmi.Assembly(assembly_id)
            alone = gemmi.Assembly.Gen()
            alone.chains, alone.subchains = gen.chains, gen.subchains
            alone.operators.append(op)
            one.generators.append(alone)
            made = gemmi.make_assembly(one, st[0], gemmi.HowToNameCopiedChain.Dup)
            expected.append((op.name, gemmi_atoms(made)))
    expect(len(found) == len(expected),
           f"{len(found)} copies, gemmi makes {len(expected)} (operators "
           f"{[n for n, _ in expected]})")
    chosen = {}
    for k, (copy, (op_name, atoms)) in enumerate(zip(found, expected), 1):
        compare_copy(copy, atoms, chosen, f"copy {k} (operator {op_name})")
    return f"{len(found)} copies equal gemmi's, {sum(map(len, found))} atoms"


def space_group(st):
    import gemmi
    group = gemmi.find_spacegroup_by_name(st.spacegroup_hm, st.cell.alpha, st.cell.gamma)
    expect(group is not None, f"gemmi does not know the space group {st.spacegroup_hm!r}")
    return list(group.operations())


def check_crystal(s, name):
    """Copy k: the cell's image by the k-th operation of the space group."""
    import gemmi
    found = s.copies(name, "--keep-overlaps", "--crystal")
    st = gemmi.read_structure(s.source(name))
    operations = space_group(st)
    expect(len(found) == len(operations),
           f"{len(found)} copies, {st.spacegroup_hm} has {len(operations)} operations")
    import math
    chosen = {}
    for k, (copy, op) in enumerate(zip(found, operations), 1):
        # The unit cell packed: the copy's centre lies in the cell, [0, 1)
        # in each fractional coordinate, and the copy is the operation's
        # image moved by the whole cells that bring it there.
        centre = [sum(xyz[a] for _, xyz in copy) / len(copy) for a in range(3)]
        fc = st.cell.fractionalize(gemmi.Position(*centre)).tolist()
        expect(all(-1e-6 <= f < 1 + 1e-6 for f in fc),
               f"copy {k} ({op.triplet()}): its centre at fractional {fc}, not in the cell")
        key, xyz = copy[0]
        at = st.cell.fractionalize(gemmi.Position(*xyz)).tolist()

        def image(pos, op=op, shift=None):
            f = op.apply_to_xyz(st.cell.fractionalize(pos).tolist())
            if shift:
                f = [f[a] + shift[a] for a in range(3)]
            return st.cell.orthogonalize(gemmi.Fractional(*f)).tolist()
        reference = gemmi_atoms(st[0], image)
        first = next(r for r in reference if r[0] == key)
        there = st.cell.fractionalize(gemmi.Position(*first[2])).tolist()
        shift = [math.floor(at[a] - there[a] + 0.5) for a in range(3)]
        compare_copy(copy, gemmi_atoms(st[0], lambda pos: image(pos, shift=shift)), chosen,
                     f"copy {k} ({op.triplet()}, cell {shift})")
    return f"{len(found)} copies of {st.spacegroup_hm} equal the cell's images, packed in it"


def brute_force_neighbours(st, atoms, distance, target=None):
    """Every (operation, translation within REACH cells) image of `atoms`,
    but the structure itself, with an atom within `distance` of one of them
    (or of `target`, a part of them): ((operation number, translation),
    coordinates)."""
    import numpy
    target = atoms if target is None else target
    orth = numpy.array(st.cell.orth.mat.tolist()), numpy.array(st.cell.orth.vec.tolist())
    frac = numpy.array(st.cell.frac.mat.tolist()), numpy.array(st.cell.frac.vec.tolist())
    fractional = atoms @ frac[0].T + frac[1]
    low, high = target.min(axis=0) - distance, target.max(axis=0) + distance
    found = []
    for k, op in enumerate(space_group(st), 1):
        seitz = numpy.array(op.float_seitz())
        moved = fractional @ seitz[:3, :3].T + seitz[:3, 3]
        for shift in itertools.product(range(-REACH, REACH + 1), repeat=3):
            if k == 1 and shift == (0, 0, 0):
                continue
            image = (moved + shift) @ orth[0].T + orth[1]
            if (image.min(axis=0) > high).any() or (image.max(axis=0) < low).any():
                continue  # the boxes, widened by the distance, do not meet
            near = any((((chunk[:, None, :] - target[None, :, :]) ** 2).sum(axis=2)
                        <= distance ** 2).any() for chunk in numpy.array_split(image, 8))
            if near:
                found.append(((k, shift), image))
    return found


def unmatched(copies, others, tolerance):
    """The copies (coordinate arrays) that no copy of `others` equals."""
    import numpy
    return [i for i, copy in enumerate(copies)
            if not any(o.shape == copy.shape and numpy.abs(o - copy).max() <= tolerance
                       for o in others)]


def check_neighbours(s, name, distance):
    """--around against a brute-force search and against PyMOL's symexp."""
    import gemmi
    import numpy
    found = s.copies(name, "--keep-overlaps", "--around", str(distance))
    st = gemmi.read_structure(s.source(name))
    compare_copy(found[0], gemmi_atoms(st[0]), {}, "copy 1 (the structure as read)")
    arrays = [numpy.array([xyz for _, xyz in copy]) for copy in found]
    searched = brute_force_neighbours(st, arrays[0], distance)
    at_edge = [label for label, _ in searched if REACH in numpy.abs(label[1])]
    expect(not at_edge, f"neighbours at the edge of the search ({REACH} cells): {at_edge}; "
                        "widen REACH")
    extra = unmatched(arrays[1:], [image for _, image in searched], TOLERANCE)
    expect(not extra, f"talven-cli's copies {[i + 2 for i in extra]} are no neighbours "
                      f"within {distance} A by the brute-force search")
    lacking = unmatched([image for _, image in searched], arrays[1:], TOLERANCE)
    expect(not lacking, f"talven-cli lacks the neighbours (operation, translation) "
                        f"{[searched[i][0] for i in lacking]} that the brute-force search finds")

    # PyMOL's symexp on talven-cli's plain output, which keeps the CRYST1.
    result, plain, _ = s.run(name)
    expect(result.returncode == 0, f"{result.shown} exited {result.returncode}")
    cmd = s.cmd
    cmd.delete("all")
    cmd.load(plain, "structure")
    cmd.symexp("mate", "structure", "structure", distance)
    mates = [n for n in cmd.get_names() if n.startswith("mate")]
    strays = unmatched([cmd.get_coords(n, 1) for n in mates], arrays[1:], PYMOL_TOLERANCE)
    expect(not strays, f"PyMOL's symexp makes {[mates[i] for i in strays]}, which are not "
                       "among talven-cli's copies")
    return (f"{len(found) - 1} neighbours within {distance} A, as the brute-force search "
            f"finds; PyMOL's symexp makes {len(mates)}, all among them")


def check_near(s, name, distance, selection, residues):
    """--around D --near SEL against a brute-force search around SEL's atoms."""
    import numpy
    found = s.copies(name, "--keep-overlaps", "--around", str(distance), "--near", selection)
    import gemmi
    st = gemmi.read_structure(s.source(name))
    arrays = [numpy.array([xyz for _, xyz in copy]) for copy in found]
    chain = selection.split()[1] if selection.startswith("chain") else None
    part = numpy.array([xyz for key, xyz in found[0]
                        if int(key[1]) in residues and (chain is None or key[0] == chain)])
    expect(len(part) > 0, f"no atom of {name} in {selection!r}")
    searched = brute_force_neighbours(st, arrays[0], distance, part)
    extra = unmatched(arrays[1:], [image for _, image in searched], TOLERANCE)
    expect(not extra, f"talven-cli's copies {[i + 2 for i in extra]} come nowhere near "
                      f"{selection!r} by the brute-force search")
    lacking = unmatched([image for _, image in searched], arrays[1:], TOLERANCE)
    expect(not lacking, f"talven-cli lacks the neighbours {[searched[i][0] for i in lacking]} "
                        f"of {selection!r} that the brute-force search finds")
    whole = s.copies(name, "--keep-overlaps", "--around", str(distance))
    expect(len(found) <= len(whole), f"{len(found)} copies near a part, {len(whole)} near all")
    return f"{len(found) - 1} neighbours within {distance} A of {selection!r} (of {len(whole) - 1})"


def check_round_trip(s, name):
    """--crystal --write-ops FILE, then --ops FILE --kind 2: the same coordinates."""
    ops = os.path.join(s.folder, "round_trip_ops.txt")
    crystal = s.copies(name, "--crystal", "--write-ops", ops)
    again = s.copies(name, "--ops", ops, "--kind", "2")
    expect(len(again) == len(crystal),
           f"{len(again)} copies from the operator file, {len(crystal)} from --crystal")
    for k, (a, b) in enumerate(zip(crystal, again), 1):
        expect(len(a) == len(b), f"copy {k}: {len(b)} atoms read back, {len(a)} written")
        for (key, xyz), (_, other) in zip(a, b):
            off = max(abs(p - q) for p, q in zip(xyz, other))
            expect(off <= TOLERANCE, f"copy {k}, atom {key}: {other} from the operator file, "
                                     f"{xyz} from --crystal")
    return f"{len(crystal)} copies equal through the operator file"


def check_written_once(s, name, options):
    """The default output against the whole copies less, copy by copy, each
    atom within SAME_SPOT of where an earlier copy writes the same atom (that
    copy writing it with the occupancies added, at most 1); and no atom of
    it on the same atom (name, residue name, element) of another copy."""
    import math
    whole = s.copies(name, "--keep-overlaps", *options, more=True)
    found = s.copies(name, *options, more=True)
    expect(len(found) == len(whole), f"{len(found)} copies, {len(whole)} with --keep-overlaps")
    places = {}  # key -> [[xyz, occupancy sum, own occupancy, expected entry, copy]]
    residues = {}  # residue key -> [(copy, [(element, place)])] as written
    expected = []
    borderline = []
    for k, copy in enumerate(whole):
        kept = []
        groups = itertools.groupby(copy, key=lambda atom: atom[0][:4])
        for residue_key, group in groups:
            atoms = list(group)
            # Each atom onto its own image: the earliest copy's.
            firsts = []
            for key, element, occupancy, xyz in atoms:
                first = None
                for place in places.get(key, []):
                    d = math.dist(place[0], xyz)
                    if abs(d - SAME_SPOT) <= SPOT_MARGIN:
                        borderline.append((key, d))
                    if d <= SAME_SPOT and (first is None or place[4] < first[4]):
                        first = place
                firsts.append(first)
            # The whole residue onto the same residue of an earlier copy,
            # each atom onto one of its element there.
            if 2 <= len(atoms) <= 64:
                for m, written in residues.get(residue_key, []):
                    partners = []
                    for key, element, occupancy, xyz in atoms:
                        near = [place for e, place in written
                                if e == element and math.dist(place[0], xyz) <= SAME_SPOT]
                        partners.append(near[0] if near else None)
                    if None in partners:
                        continue
                    firsts = [f if f is not None and f[4] <= m else p
                              for f, p in zip(firsts, partners)]
                    break
            written = []
            for (key, element, occupancy, xyz), first in zip(atoms, firsts):
                if first is not None:
                    first[1] += occupancy
                    continue
                place = [xyz, occupancy, occupancy, key, k]
                places.setdefault(key, []).append(place)
                kept.append(place)
                written.append((element, place))
            if written:
                residues.setdefault(residue_key, []).append((k, written))
        expected.append(kept)
    expect(not borderline, f"atoms {SAME_SPOT} A from their images within the rounding, "
                           f"first {borderline[:2]}: the check cannot tell")
    once = 0
    for k, (copy, kept) in enumerate(zip(found, expected), 1):
        expect(len(copy) == len(kept), f"copy {k}: {len(copy)} atoms written, {len(kept)} "
                                       "expected once each")
        for (key, _, occupancy, xyz), (place_xyz, total, own, place_key, _) in zip(copy, kept):
            expect(key == place_key and xyz == place_xyz,
                   f"copy {k}: atom {key} at {xyz}, expected {place_key} at {place_xyz}")
            want = max(own, min(total, 1.0))
            once += total != own
            expect(abs(occupancy - want) <= 0.006,
                   f"copy {k}: atom {key} of occupancy {occupancy}, expected {want:.2f}")
    # No atom on another copy's same atom, by a grid of SAME_SPOT cells.
    cells = {}
    for k, copy in enumerate(found):
        for key, element, _, xyz in copy:
            cell = tuple(math.floor(c / SAME_SPOT) for c in xyz)
            cells.setdefault((key[4], key[3], element, cell), []).append((k, xyz))
    for (atom, residue, element, cell), here in cells.items():
        for dx, dy, dz in itertools.product((-1, 0, 1), repeat=3):
            near = cells.get((atom, residue, element, (cell[0] + dx, cell[1] + dy, cell[2] + dz)))
            for (k, a), (m, b) in itertools.product(here, near or []):
                expect(k == m or math.dist(a, b) > SAME_SPOT - SPOT_MARGIN,
                       f"atom {atom} of {residue} in copy {k + 1} at {a} lies on the same atom "
                       f"of copy {m + 1} at {b}")
    atoms = sum(map(len, found))
    return f"{len(found)} copies, {atoms} atoms, {once} written once for several copies"


def convert(s, name, output, *options):
    """talven-cli's output of the named structure, in a folder of its own."""
    out = os.path.join(tempfile.mkdtemp(dir=s.folder), output)
    result = subprocess.run([s.cli, "-q", *options, s.source(name), out], capture_output=True,
                            text=True)
    expect(result.returncode == 0, f"talven-cli {' '.join(options)} {name} exited "
                                   f"{result.returncode}: {result.stderr.strip()}")
    return out


def check_frame_kept(s):
    """frame.pdb's SCALE records turn its axes: PyMOL places the output's
    atoms (the first copy's) where it places the input's, and the cell is
    there to show, also after --around."""
    s.cmd.delete("all")
    s.cmd.load(s.source("frame.pdb"), "given")
    given = s.cmd.get_coords("given").tolist()
    cell = s.cmd.get_symmetry("given")
    for output in ("frame.pdb", "frame.cif"):
        for options in ((), ("--crystal",), ("--around", "8")):
            s.cmd.delete("obj")
            s.cmd.load(convert(s, "frame.pdb", output, *options), "obj")
            placed = s.cmd.get_coords("obj").tolist()[:len(given)]
            shown = f"{output} {' '.join(options)}"
            expect(all(math.dist(a, b) < 2e-3 for a, b in zip(placed, given)),
                   f"{shown}: PyMOL places {placed[0]}, the input's atom at {given[0]}")
            expect(s.cmd.get_symmetry("obj") == cell,
                   f"{shown}: cell {s.cmd.get_symmetry('obj')}, the input's {cell}")
            s.cmd.show("cell", "obj")
    return "both forms, alone, --crystal and --around 8: the atoms in place, the cell kept"


def check_sulfate_on_axis(s):
    """1A7G's sulfate on a two-fold is 5 atoms: each S of the output bonds
    4 oxygens, not 8."""
    for options in (("--assembly", "1"), ("--crystal",)):
        for output in ("out.pdb", "out.cif"):
            s.cmd.delete("all")
            s.cmd.load(convert(s, "1A7G.cif.gz", output, *options), "obj")
            sulfurs = []
            s.cmd.iterate("obj and resn SO4 and elem S", "sulfurs.append(index)",
                          space={"sulfurs": sulfurs})
            expect(sulfurs, f"{' '.join(options)}: no sulfate")
            for index in sulfurs:
                near = s.cmd.count_atoms(f"obj and resn SO4 and elem O within 1.7 of "
                                         f"(obj and index {index})")
                expect(near == 4, f"{' '.join(options)} {output}: a sulfate S with {near} "
                                  "oxygens within 1.7 A")
    return "assembly 1 and the unit cell, both forms: 4 oxygens about every S"


def checks():
    """(label, check, arguments) from the tables."""
    yield "the crystal frame kept", check_frame_kept, ()
    yield "a sulfate on an axis written once", check_sulfate_on_axis, ()
    for name, assembly_id in ASSEMBLIES:
        yield f"assembly {assembly_id} of {name}", check_assembly, (name, assembly_id)
    for name in CRYSTALS:
        yield f"crystal of {name}", check_crystal, (name,)
    for name, distance in NEIGHBOURS:
        yield f"around {distance} of {name}", check_neighbours, (name, distance)
    for name, distance, selection, residues in NEAR:
        yield (f"around {distance} near {selection} of {name}", check_near,
               (name, distance, selection, residues))
    for name in ROUND_TRIPS:
        yield f"write-ops of {name}", check_round_trip, (name,)
    for name, options in WRITTEN_ONCE:
        yield (f"atoms written once, {' '.join(options)} of {name}", check_written_once,
               (name, options))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_copies.py TALVEN_CLI EXAMPLES_DIR")
    cli, examples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    skip = missing_module([("pymol2", "python3-pymol"), ("gemmi", "python3-gemmi"),
                           ("numpy", "python3-numpy")])
    if skip:
        print(skip)
        return SKIP
    if not (os.path.isfile(cli) and os.access(cli, os.X_OK)):
        sys.exit(f"check_copies.py: {cli} is not an executable talven-cli")

    pymol = start_pymol(retain_order=True)  # as in talven-cli's copies
    with tempfile.TemporaryDirectory(prefix="check_copies.") as folder:
        session = Session(cli, examples, folder, pymol.cmd)
        passed, failed, skipped, missing = run_checks(
            (label, lambda check=check, arguments=arguments: check(session, *arguments))
            for label, check, arguments in checks())
    pymol.stop()
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    if failed:
        return 1
    if missing:
        print(f"SKIPPED: {len(missing)} structures are missing, first {min(missing)} "
              "(Debian package python-biopython-doc)")
        return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main())
