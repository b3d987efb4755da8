#!/usr/bin/python3
"""Checks talven-cli's copies from the structure file's own operators.

    check_copies.py TALVEN_CLI EXAMPLES_DIR

On real structures from Debian's python-biopython-doc:
- every --assembly copy equals, within 0.001 A, what gemmi.make_assembly
  makes of the same (generator, operator), in PDB and mmCIF forms;
- every --crystal copy equals the cell's image by the space group's
  operation of the same rank (gemmi's operations, identity first);
- --around D finds exactly the copies that a brute-force search over every
  operation and every lattice translation within 3 cells finds, and every
  copy that PyMOL's symexp makes is among them at the same coordinates
  (within 0.01 A).
On small inline files: REMARK 350 with an "AND CHAINS:" line, an mmCIF
operator product, two generators on different chains, a given and a
generated MTRIX, SMTRY under an unknown symbol (coordinates worked out by
hand); --write-ops read back with --ops; and the refusals (status 2,
nothing written).

talven-cli's output is split into copies by its --map file. Exit status 77
(a skip for CTest) when the pymol, gemmi or numpy module is missing, or
when some real structure is missing and nothing failed.
"""
import collections
import itertools
import os
import subprocess
import sys
import tempfile

from viewer_support import BIOPYTHON_PDB, SKIP, CheckFailed, Missing, expect, missing_module
from viewer_support import run_checks, start_pymol

TOLERANCE = 0.001  # A, between talven-cli and gemmi or the brute-force search
PYMOL_TOLERANCE = 0.01
REACH = 3  # lattice translations tried by the brute-force search, each way
MAP_HEADER = ["segment", "chain", "model", "copy", "made by", "first residue",
              "last residue", "atoms"]

# Assembly 1 moves chains A, B and C (the last named on an "AND CHAINS:"
# line) by operators 1 and 2, and chain D by operator 3; chain E stays out.
REMARK350_PDB = """\
REMARK 350 BIOMOLECULE: 1
REMARK 350 AUTHOR DETERMINED BIOLOGICAL UNIT: TETRAMERIC
REMARK 350 APPLY THE FOLLOWING TO CHAINS: A, B,
REMARK 350                    AND CHAINS: C
REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000
REMARK 350   BIOMT2   1  0.000000  1.000000  0.000000        0.00000
REMARK 350   BIOMT3   1  0.000000  0.000000  1.000000        0.00000
REMARK 350   BIOMT1   2 -1.000000  0.000000  0.000000       10.00000
REMARK 350   BIOMT2   2  0.000000 -1.000000  0.000000        0.00000
REMARK 350   BIOMT3   2  0.000000  0.000000  1.000000        0.00000
REMARK 350 APPLY THE FOLLOWING TO CHAINS: D
REMARK 350   BIOMT1   3  1.000000  0.000000  0.000000        0.00000
REMARK 350   BIOMT2   3  0.000000  0.000000 -1.000000        0.00000
REMARK 350   BIOMT3   3  0.000000  1.000000  0.000000        5.00000
ATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00 10.00           C
ATOM      2  CA  GLY B   1       4.000   5.000   6.000  1.00 10.00           C
ATOM      3  CA  GLY C   1       7.000   8.000   9.000  1.00 10.00           C
ATOM      4  CA  GLY D   1       2.000   3.000   4.000  1.00 10.00           C
ATOM      5  CA  GLY E   1       5.000   5.000   5.000  1.00 10.00           C
END
"""

# Operators: 1 identity, 2 a quarter turn about z, 3 and 4 translations.
# Assembly 1 is the product (1,2)(3,4) on label chain A; assembly 2 has two
# generators: 1,2 on label chain A, 3 on label chains B and C (C is a water
# of author chain A).
ASSEMBLIES_CIF = """\
data_FIXTURE
loop_
_pdbx_struct_assembly.id
_pdbx_struct_assembly.details
_pdbx_struct_assembly.method_details
_pdbx_struct_assembly.oligomeric_details
_pdbx_struct_assembly.oligomeric_count
1 author_defined_assembly ? tetrameric 4
2 author_defined_assembly ? trimeric 3
loop_
_pdbx_struct_assembly_gen.assembly_id
_pdbx_struct_assembly_gen.oper_expression
_pdbx_struct_assembly_gen.asym_id_list
1 '(1,2)(3,4)' A
2 '1,2' A
2 3 B,C
loop_
_pdbx_struct_oper_list.id
_pdbx_struct_oper_list.type
_pdbx_struct_oper_list.matrix[1][1]
_pdbx_struct_oper_list.matrix[1][2]
_pdbx_struct_oper_list.matrix[1][3]
_pdbx_struct_oper_list.vector[1]
_pdbx_struct_oper_list.matrix[2][1]
_pdbx_struct_oper_list.matrix[2][2]
_pdbx_struct_oper_list.matrix[2][3]
_pdbx_struct_oper_list.vector[2]
_pdbx_struct_oper_list.matrix[3][1]
_pdbx_struct_oper_list.matrix[3][2]
_pdbx_struct_oper_list.matrix[3][3]
_pdbx_struct_oper_list.vector[3]
1 'identity operation' 1 0 0 0   0 1 0 0   0 0 1 0
2 'quarter turn'       0 -1 0 0  1 0 0 0   0 0 1 0
3 'translation'        1 0 0 10  0 1 0 0   0 0 1 0
4 'translation'        1 0 0 0   0 1 0 20  0 0 1 0
loop_
_atom_site.group_PDB
_atom_site.id
_atom_site.type_symbol
_atom_site.label_atom_id
_atom_site.label_alt_id
_atom_site.label_comp_id
_atom_site.label_asym_id
_atom_site.label_entity_id
_atom_site.label_seq_id
_atom_site.pdbx_PDB_ins_code
_atom_site.Cartn_x
_atom_site.Cartn_y
_atom_site.Cartn_z
_atom_site.occupancy
_atom_site.B_iso_or_equiv
_atom_site.auth_seq_id
_atom_site.auth_asym_id
_atom_site.pdbx_PDB_model_num
ATOM   1 N N  . GLY A 1 1 ? 1 2 3  1 10 1   A 1
ATOM   2 C CA . GLY A 1 1 ? 2 2 3  1 10 1   A 1
ATOM   3 C CA . GLY B 2 1 ? 4 5 6  1 10 1   B 1
HETATM 4 O O  . HOH C 3 . ? 0 0 10 1 10 101 A 1
"""

# MTRIX 1 is given (its copy is in the file: no copy made), MTRIX 2 is not.
# The 1 x 1 x 1 cell is a placeholder.
NCS_PDB = """\
CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1           1
MTRIX1   1  0.000000 -1.000000  0.000000        5.00000    1
MTRIX2   1  1.000000  0.000000  0.000000        0.00000    1
MTRIX3   1  0.000000  0.000000  1.000000        0.00000    1
MTRIX1   2 -1.000000  0.000000  0.000000       10.00000
MTRIX2   2  0.000000 -1.000000  0.000000        0.00000
MTRIX3   2  0.000000  0.000000  1.000000        2.00000
ATOM      1  N   GLY A   1       1.000   2.000   3.000  1.00 10.00           N
ATOM      2  CA  GLY A   1       4.000   5.000   6.000  1.00 10.00           C
END
"""

# A space-group symbol that no table knows, and its SMTRY operators.
SMTRY_PDB = """\
REMARK 290   SMTRY1   1  1.000000  0.000000  0.000000        0.00000
REMARK 290   SMTRY2   1  0.000000  1.000000  0.000000        0.00000
REMARK 290   SMTRY3   1  0.000000  0.000000  1.000000        0.00000
REMARK 290   SMTRY1   2 -1.000000  0.000000  0.000000        0.00000
REMARK 290   SMTRY2   2  0.000000 -1.000000  0.000000        0.00000
REMARK 290   SMTRY3   2  0.000000  0.000000  1.000000       10.00000
CRYST1   20.000   20.000   20.000  90.00  90.00  90.00 X 9 9         2
ATOM      1  N   GLY A   1       1.000   2.000   3.000  1.00 10.00           N
ATOM      2  CA  GLY A   1       4.000   5.000   6.000  1.00 10.00           C
END
"""

FIXTURES = {"remark350.pdb": REMARK350_PDB, "assemblies.cif": ASSEMBLIES_CIF,
            "ncs.pdb": NCS_PDB, "smtry.pdb": SMTRY_PDB}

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

# (fixture, options, per copy in order: (chain, x, y, z) of its atoms in order),
# worked out by hand (gemmi 0.5.7 ignores operator products). The product
# (1,2)(3,4) applies 3 or 4 first, then 1 or 2.
BY_HAND = [
    ("remark350.pdb", ["--assembly", "1"],
     [[("A", 1, 2, 3), ("B", 4, 5, 6), ("C", 7, 8, 9)],
      [("A", 9, -2, 3), ("B", 6, -5, 6), ("C", 3, -8, 9)],
      [("D", 2, -4, 8)]]),
    ("assemblies.cif", ["--assembly", "1"],
     [[("A", 11, 2, 3), ("A", 12, 2, 3)],     # 1 after 3
      [("A", 1, 22, 3), ("A", 2, 22, 3)],     # 1 after 4
      [("A", -2, 11, 3), ("A", -2, 12, 3)],   # 2 after 3
      [("A", -22, 1, 3), ("A", -22, 2, 3)]]), # 2 after 4
    ("assemblies.cif", ["--assembly", "2"],
     [[("A", 1, 2, 3), ("A", 2, 2, 3)],
      [("A", -2, 1, 3), ("A", -2, 2, 3)],
      [("B", 14, 5, 6), ("A", 10, 0, 10)]]),
    ("ncs.pdb", ["--ncs"],
     [[("A", 1, 2, 3), ("A", 4, 5, 6)],
      [("A", 9, -2, 5), ("A", 6, -5, 8)]]),
    ("smtry.pdb", ["--crystal"],
     [[("A", 1, 2, 3), ("A", 4, 5, 6)],
      [("A", -1, -2, 13), ("A", -4, -5, 16)]]),
]

# --crystal --write-ops, then the operator file given to --ops --kind 2.
ROUND_TRIPS = ["smtry.pdb", "1A8O.pdb.gz", "4ZHL.cif.gz"]

# (structure, options, words of the report): status 2 and nothing written.
REFUSALS = [
    ("ncs.pdb", ["--crystal"], "placeholder"),
    ("smtry.pdb", ["--around", "0"], "positive"),
    ("smtry.pdb", ["--around", "-1"], "positive"),
    ("assemblies.cif", ["--assembly", "9"], "its assemblies: 1, 2"),
    ("two_chains.pdb", ["--assembly", "1"], "no assembly records"),
    ("two_chains.cif.gz", ["--assembly", "1"], "no assembly records"),
    ("remark350.pdb", ["--assembly", "1"], "moves only some chains"),
]


class Session:
    """talven-cli, a temporary folder holding the fixtures, and PyMOL."""

    def __init__(self, cli, examples, folder, cmd):
        self.cli, self.examples, self.folder, self.cmd = cli, examples, folder, cmd
        for name, text in FIXTURES.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)

    def source(self, name):
        for folder in (self.folder, self.examples, BIOPYTHON_PDB):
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

    def copies(self, name, *options):
        """talven-cli's copies: per copy, its atoms as (key, (x, y, z)) in order."""
        result, out, segment_map = self.run(name, *options)
        expect(result.returncode == 0,
               f"{result.shown} exited {result.returncode}: {result.stderr.strip()}")
        return read_copies(out, segment_map)


def atom_key(chain, resseq, icode, resname, name):
    return (chain, str(resseq), icode.strip(), resname.strip(), name.strip())


def read_copies(pdb, segment_map):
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
    found = s.copies(name, "--assembly", assembly_id)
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
    found = s.copies(name, "--crystal")
    st = gemmi.read_structure(s.source(name))
    operations = space_group(st)
    expect(len(found) == len(operations),
           f"{len(found)} copies, {st.spacegroup_hm} has {len(operations)} operations")
    chosen = {}
    for k, (copy, op) in enumerate(zip(found, operations), 1):
        def image(pos, op=op):
            f = op.apply_to_xyz(st.cell.fractionalize(pos).tolist())
            return st.cell.orthogonalize(gemmi.Fractional(*f)).tolist()
        compare_copy(copy, gemmi_atoms(st[0], image), chosen, f"copy {k} ({op.triplet()})")
    return f"{len(found)} copies of {st.spacegroup_hm} equal the cell's images"


def brute_force_neighbours(st, atoms, distance):
    """Every (operation, translation within REACH cells) image of `atoms`,
    but the structure itself, with an atom within `distance` of one of them:
    ((operation number, translation), coordinates)."""
    import numpy
    orth = numpy.array(st.cell.orth.mat.tolist()), numpy.array(st.cell.orth.vec.tolist())
    frac = numpy.array(st.cell.frac.mat.tolist()), numpy.array(st.cell.frac.vec.tolist())
    fractional = atoms @ frac[0].T + frac[1]
    low, high = atoms.min(axis=0) - distance, atoms.max(axis=0) + distance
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
            near = any((((chunk[:, None, :] - atoms[None, :, :]) ** 2).sum(axis=2)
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
    found = s.copies(name, "--around", str(distance))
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


def check_by_hand(s, name, options, expected):
    """The copies' chains and coordinates as worked out by hand."""
    found = [[(key[0], *(round(c, 3) for c in xyz)) for key, xyz in copy]
             for copy in s.copies(name, *options)]
    expected = [[(chain, *(float(c) for c in xyz)) for chain, *xyz in copy]
                for copy in expected]
    expect(found == expected, f"copies (chain, x, y, z) {found}, expected {expected}")
    return f"{len(found)} copies as worked out by hand"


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


def check_refusal(s, name, options, words):
    """Status 2, a report with the given words, and no output, map or operator file."""
    result, out, segment_map = s.run(name, *options, "--write-ops", "ops.txt")
    ops = os.path.join(os.path.dirname(out), "ops.txt")
    report = result.stderr.strip()
    expect(result.returncode == 2, f"{result.shown} exited {result.returncode}, not 2: {report}")
    expect(words in report, f"{result.shown} reports {report!r}, without {words!r}")
    written = [p for p in (out, segment_map, ops) if os.path.exists(p)]
    expect(not written, f"{result.shown} refused, yet wrote {written}")
    return f"refused: {report}"


def checks():
    """(label, check, arguments) from the tables."""
    for name, assembly_id in ASSEMBLIES:
        yield f"assembly {assembly_id} of {name}", check_assembly, (name, assembly_id)
    for name in CRYSTALS:
        yield f"crystal of {name}", check_crystal, (name,)
    for name, distance in NEIGHBOURS:
        yield f"around {distance} of {name}", check_neighbours, (name, distance)
    for name, options, expected in BY_HAND:
        yield f"{' '.join(options)} of {name}", check_by_hand, (name, options, expected)
    for name in ROUND_TRIPS:
        yield f"write-ops of {name}", check_round_trip, (name,)
    for name, options, words in REFUSALS:
        yield f"refusal of {' '.join(options)} on {name}", check_refusal, (name, options, words)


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
