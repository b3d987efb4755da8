// Writes benchmark inputs shaped like high-resolution crystal structures:
// headers, many protein chains with alternate locations on a good share of
// side chains, an ANISOU record after every atom record, blank-chain waters
// and ligands, TER and END; and an operator file of the 60 rotations of the
// icosahedral group with translations.
//
//   make_input pdb N [--models M] > file.pdb    N atom records (ANISOU not counted)
//   make_input pdb N --conect > file.pdb    and in each chain a disulfide and a
//                                           ligand ring drawn by CONECT records
//   make_input ops > ops.txt
//   make_input capsid N > file.cif    an mmCIF assembly of 60 copies of four
//                                      chains, N atoms, chains A1 ... D60
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Atom names keep their four PDB columns, blanks included. The element letter must stand second,
// because element_of reads it there.
struct Residue {
    const char* name;
    std::vector<const char*> atoms;
    int side_chain_from;  // atoms from this index on may have alternate positions
};

// Each entry begins with the four backbone atoms N, CA, C and O, so index 4 is the first
// side-chain atom. GLY has none and never gets alternates.
const std::vector<Residue> kResidues = {
    {"ALA", {" N  ", " CA ", " C  ", " O  ", " CB "}, 4},
    {"GLY", {" N  ", " CA ", " C  ", " O  "}, 4},
    {"SER", {" N  ", " CA ", " C  ", " O  ", " CB ", " OG "}, 4},
    {"LYS", {" N  ", " CA ", " C  ", " O  ", " CB ", " CG ", " CD ", " CE ", " NZ "}, 4},
    {"LEU", {" N  ", " CA ", " C  ", " O  ", " CB ", " CG ", " CD1", " CD2"}, 4},
    {"GLU", {" N  ", " CA ", " C  ", " O  ", " CB ", " CG ", " CD ", " OE1", " OE2"}, 4},
    {"VAL", {" N  ", " CA ", " C  ", " O  ", " CB ", " CG1", " CG2"}, 4},
    {"ARG",
     {" N  ", " CA ", " C  ", " O  ", " CB ", " CG ", " CD ", " NE ", " CZ ", " NH1", " NH2"},
     4},
    {"PHE",
     {" N  ", " CA ", " C  ", " O  ", " CB ", " CG ", " CD1", " CD2", " CE1", " CE2", " CZ "},
     4},
    {"THR", {" N  ", " CA ", " C  ", " O  ", " CB ", " OG1", " CG2"}, 4},
};

// Starts from the same value in each run, so one build repeats its output for the same arguments.
// It must not be zero: shifts and xors of zero stay zero. An added or removed draw changes all the
// values after it.
uint64_t state = 0x9E3779B97F4A7C15ULL;
uint64_t next_random() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}
// Takes one of a million even steps from lo up to, but not including, hi. uniform(10, 60) moves in
// steps of 0.00005.
double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(next_random() % 1000000) / 1000000.0;
}

char element_of(const char* atom) {
    return atom[1];
}

// The last serial given out, shared by atom and TER records and running on through all models. It
// is kept whole here and cut to five digits only when printed.
long serial = 0;
bool with_conect = false;
// Gathered while the chains are written and printed by write_pdb after the last model. Pairs with
// the same first serial must be pushed one after the other to share a record.
std::vector<std::pair<long, long>> conect_pairs;  // each way, in order

// Two cysteines whose SG atoms bond, and a six-ring ligand, at the end of
// a chain: CONECT pairs as the archive lists them.
void add_bonded_residues(char chain, double x, double y, double z, long& written);

// Writes a coordinate record and its ANISOU under one serial. The serial is raised before
// printing, so afterwards it still names the atom just written, which add_bonded_residues relies
// on.
void atom_record(const char* record, const char* atom, char altloc, const char* resn, char chain,
                 int resseq, double x, double y, double z, double occupancy, double bfactor) {
    ++serial;
    char element[3] = {' ', element_of(atom), 0};
    if (std::strcmp(resn, "HOH") == 0) element[1] = 'O';
    // The widths add up to 80 columns. The remainder keeps the serial within its five: atom 100001
    // is printed as 1.
    std::printf("%-6s%5ld %-4s%c%3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s  \n", record,
                serial % 100000, atom, altloc, resn, chain, resseq, x, y, z, occupancy, bfactor,
                element);
    // The diagonal terms are at least 1300 and the others lie between -100 and 99, so the diagonal
    // dominates and the tensor stays positive definite.
    std::printf(
        "ANISOU%5ld %-4s%c%3s %c%4d  %7d%7d%7d%7d%7d%7d      %2s  \n", serial % 100000, atom,
        altloc, resn, chain, resseq, 1500 + static_cast<int>(next_random() % 900),
        1400 + static_cast<int>(next_random() % 900), 1300 + static_cast<int>(next_random() % 900),
        static_cast<int>(next_random() % 200) - 100, static_cast<int>(next_random() % 200) - 100,
        static_cast<int>(next_random() % 200) - 100, element);
}

// Gives each model nine tenths of its records as protein chains and fills the rest with waters and
// ligands. Models differ in their atoms as well as their coordinates, because the random sequence
// runs on between them.
void write_pdb(long records, int models) {
    std::printf("%-80s\n", "HEADER    BENCHMARK STRUCTURE                     15-DEC-26   BNCH");
    std::printf("%-80s\n", "TITLE     GENERATED FOR TIMING TALVEN");
    for (int i = 0; i < 20; ++i) std::printf("REMARK 500 %-69s\n", "GENERATED REMARK LINE");
    std::printf("%-80s\n",
                "CRYST1  250.000  250.000  250.000  90.00  90.00  90.00 P 1           1");
    const char* chains = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Whole division: 10 records over 3 models give 3 each, 9 in all.
    long per_model = records / models;
    for (int model = 1; model <= models; ++model) {
        if (models > 1) std::printf("MODEL     %4d%66s\n", model, "");
        long written = 0;
        long protein = per_model * 9 / 10;
        int chain_index = 0;
        while (written < protein) {
            // There are 62 one-character names, so the 63rd chain is called A again.
            char chain = chains[chain_index++ % 62];
            double x = uniform(-100, 100), y = uniform(-100, 100), z = uniform(-100, 100);
            for (int resseq = 1; resseq <= 300 && written < protein; ++resseq) {
                const Residue& residue = kResidues[next_random() % kResidues.size()];
                // True for two residues in five on average.
                bool alternates = next_random() % 5 < 2;
                // The limit is tested before each atom, not each record. A group of three
                // alternates can therefore carry written two past protein, and the water loop
                // below then writes fewer.
                for (size_t k = 0; k < residue.atoms.size() && written < protein; ++k) {
                    x += uniform(-1.2, 1.5);
                    y += uniform(-1.2, 1.5);
                    z += uniform(-1.5, 1.2);
                    if (alternates && static_cast<int>(k) >= residue.side_chain_from) {
                        // The occupancies of the three positions, 0.5, 0.3 and 0.2, add up to 1.
                        atom_record("ATOM", residue.atoms[k], 'A', residue.name, chain, resseq, x,
                                    y, z, 0.5, uniform(10, 60));
                        atom_record("ATOM", residue.atoms[k], 'B', residue.name, chain, resseq,
                                    x + 0.3, y - 0.2, z + 0.1, 0.3, uniform(10, 60));
                        atom_record("ATOM", residue.atoms[k], 'C', residue.name, chain, resseq,
                                    x - 0.2, y + 0.3, z - 0.1, 0.2, uniform(10, 60));
                        written += 3;
                    } else {
                        atom_record("ATOM", residue.atoms[k], ' ', residue.name, chain, resseq, x,
                                    y, z, 1.0, uniform(10, 60));
                        ++written;
                    }
                }
            }
            // Adds 18 records whatever is left of the protein share, so it too takes from the
            // waters.
            if (with_conect) add_bonded_residues(chain, x, y, z, written);
            // TER takes a serial of its own, so the next chain's first atom is numbered two above
            // this chain's last.
            std::printf("TER   %5ld      %3s %c%4d%54s\n", ++serial % 100000, "GLY", chain, 300,
                        "");
        }
        // Every fiftieth residue is a four-atom ligand and the others are single waters, so 50
        // residues make 53 records. The inner test may cut the last ligand short to end on the
        // count.
        for (int resseq = 1; written < per_model; ++resseq) {
            bool ligand = resseq % 50 == 0;
            const char* names[] = {" C1 ", " C2 ", " O1 ", " O2 "};
            for (int k = 0; k < (ligand ? 4 : 1) && written < per_model; ++k, ++written) {
                atom_record("HETATM", ligand ? names[k] : " O  ", ' ', ligand ? "ACT" : "HOH", ' ',
                            resseq % 10000, uniform(-120, 120), uniform(-120, 120),
                            uniform(-120, 120), 1.0, uniform(20, 80));
            }
        }
        if (models > 1) std::printf("%-80s\n", "ENDMDL");
    }
    // The outer loop has no step of its own: the inner one moves k on, and takes at least one pair
    // because the first always matches from. A fifth partner of the same atom starts a new record.
    for (size_t k = 0; k < conect_pairs.size();) {
        const long from = conect_pairs[k].first;
        // Reduced as in atom_record, so that the numbers match the printed serials.
        std::printf("CONECT%5ld", from % 100000);
        int listed = 0;
        for (; k < conect_pairs.size() && conect_pairs[k].first == from && listed < 4; ++k) {
            std::printf("%5ld", conect_pairs[k].second % 100000);
            ++listed;
        }
        std::printf("\n");
    }
    std::printf("%-80s\n", "END");
}

// Residues 301, 302 and 401 lie above the 300 that write_pdb gives a chain, so no number repeats
// within it. The position comes by value, while written goes back to the caller raised by 18.
void add_bonded_residues(char chain, double x, double y, double z, long& written) {
    const char* names[] = {" N  ", " CA ", " C  ", " O  ", " CB ", " SG "};
    long sg[2];
    for (int c = 0; c < 2; ++c) {
        for (const char* name : names) {
            x += uniform(-1.2, 1.5);
            atom_record("ATOM", name, ' ', "CYS", chain, 301 + c, x, y, z, 1.0, uniform(10, 60));
        }
        // SG must stay last in names: serial then holds its number.
        sg[c] = serial;
        written += 6;
    }
    conect_pairs.push_back({sg[0], sg[1]});
    const char* ring[] = {" C1 ", " C2 ", " C3 ", " C4 ", " C5 ", " C6 "};
    const long first = serial + 1;
    for (int k = 0; k < 6; ++k) {
        // Steps of 60 degrees on a circle of radius 1.4 make a regular hexagon whose sides are 1.4
        // long too.
        const double angle = k * std::acos(-1.0) / 3;
        atom_record("HETATM", ring[k], ' ', "BNZ", chain, 401, x + 5 + 1.4 * std::cos(angle),
                    y + 1.4 * std::sin(angle), z, 1.0, uniform(10, 60));
    }
    written += 6;
    // Adding 5 modulo 6 gives the atom before, adding 1 the atom after: atom 0 pairs with 5 and 1.
    for (int k = 0; k < 6; ++k) {
        // The archive's order: each atom's partners, a double bond twice.
        conect_pairs.push_back({first + k, first + (k + 5) % 6});
        conect_pairs.push_back({first + k, first + (k + 1) % 6});
        if (k % 2 == 0) conect_pairs.push_back({first + k, first + (k + 1) % 6});
    }
    conect_pairs.push_back({sg[1], sg[0]});
}

using Matrix = std::array<std::array<double, 3>, 3>;

// The product applies b first and then a to a column vector. The result must start at zero, as the
// terms are summed into it.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}

// Builds the matrix from axis and angle (Rodrigues' formula), the angle in radians. The axis may
// have any length but zero, since it is divided by its length first.
Matrix rotation(double ax, double ay, double az, double angle) {
    double n = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= n, ay /= n, az /= n;
    double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    return {{{t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
             {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
             {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c}}};
}

// Equal rotations reached by different products differ by rounding, so they are compared within
// 1e-9. An exact test would take them for new ones, and the search in write_ops would go on adding
// them.
bool same(const Matrix& a, const Matrix& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(a[i][j] - b[i][j]) > 1e-9) return false;
    return true;
}

// Finds the group by closure: starting from the identity, it multiplies each member by both
// generators and keeps what is new, until no product adds a member.
void write_ops() {
    const double phi = (1 + std::sqrt(5.0)) / 2;
    const double pi = std::acos(-1.0);
    // A turn by 0 about any axis is the identity.
    std::vector<Matrix> group = {rotation(1, 0, 0, 0)};
    // A fivefold turn about (0, 1, phi) and a twofold turn about z, which together generate all 60
    // rotations.
    const Matrix generators[] = {rotation(0, 1, phi, 2 * pi / 5), rotation(0, 0, 1, pi)};
    // Goes by index because group grows inside the loop. The new members must be visited too, and
    // push_back may move the storage.
    for (size_t i = 0; i < group.size(); ++i) {
        for (const Matrix& g : generators) {
            Matrix m = multiply(g, group[i]);
            bool known = false;
            for (const Matrix& h : group) known = known || same(h, m);
            if (!known) group.push_back(m);
        }
    }
    std::printf("%zu   icosahedral group, rotations with translations\n", group.size());
    for (const Matrix& m : group) {
        for (int i = 0; i < 3; ++i) {
            // Three rows to an operator, the translation in the fourth column: (0, 0, 0.5) for
            // each of them.
            std::printf("%10.6f %10.6f %10.6f %8.3f\n", m[i][0], m[i][1], m[i][2],
                        i == 2 ? 0.5 : 0.0);
        }
    }
}

}  // namespace

// Chains of two and three characters, as the archive's large assemblies
// have them, which only mmCIF holds.
void write_capsid(long atoms) {
    std::printf("data_capsid\n#\nloop_\n");
    // These 21 items name the columns of the rows printed below. A change of order or number here
    // needs the same change in that format.
    for (const char* item : {"group_PDB",         "id",
                             "type_symbol",       "label_atom_id",
                             "label_alt_id",      "label_comp_id",
                             "label_asym_id",     "label_entity_id",
                             "label_seq_id",      "pdbx_PDB_ins_code",
                             "Cartn_x",           "Cartn_y",
                             "Cartn_z",           "occupancy",
                             "B_iso_or_equiv",    "pdbx_formal_charge",
                             "auth_seq_id",       "auth_comp_id",
                             "auth_asym_id",      "auth_atom_id",
                             "pdbx_PDB_model_num"}) {
        std::printf("_atom_site.%s\n", item);
    }
    // 60 copies of four chains make 240. The remainder is dropped: 1000 atoms give 4 to a chain,
    // 960 in all.
    const long per_chain = atoms / 240;
    long id = 0;
    for (int copy = 1; copy <= 60; ++copy) {
        for (char letter : {'A', 'B', 'C', 'D'}) {
            const std::string chain = letter + std::to_string(copy);
            long written = 0;
            // Residues are added until the chain has its atoms, so the last may be incomplete.
            for (int seq = 1; written < per_chain; ++seq) {
                const Residue& r = kResidues[next_random() % kResidues.size()];
                for (size_t a = 0; a < r.atoms.size() && written < per_chain; ++a, ++written) {
                    std::string name = r.atoms[a];
                    // The blanks only place the name in PDB columns. In mmCIF blanks separate
                    // values, so " CA " is written as CA.
                    name.erase(0, name.find_first_not_of(' '));
                    name.erase(name.find_last_not_of(' ') + 1);
                    std::printf(
                        "ATOM %ld %c %s . %s %s 1 %d ? %.3f %.3f %.3f 1.00 %.2f ? %d %s %s %s 1\n",
                        ++id, element_of(r.atoms[a]), name.c_str(), r.name, chain.c_str(), seq,
                        uniform(-300, 300), uniform(-300, 300), uniform(-300, 300), uniform(10, 90),
                        seq, r.name, chain.c_str(), name.c_str());
                }
            }
        }
    }
    std::printf("#\n");
}

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "capsid") == 0) {
        write_capsid(argc >= 3 ? std::atol(argv[2]) : 2160000);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "ops") == 0) {
        write_ops();
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "pdb") == 0) {
        long records = argc >= 3 ? std::atol(argv[2]) : 1000000;
        // Only one option is looked at, in argv[3], so --models and --conect cannot be combined.
        int models = argc >= 5 && std::strcmp(argv[3], "--models") == 0 ? std::atoi(argv[4]) : 1;
        with_conect = argc >= 4 && std::strcmp(argv[3], "--conect") == 0;
        // write_pdb divides by the number of models, so zero or less becomes 1.
        write_pdb(records, models < 1 ? 1 : models);
        return 0;
    }
    std::fprintf(
        stderr,
        "usage: make_input pdb [N [--models M | --conect]] | make_input ops | make_input capsid "
        "[N]\n");
    return 2;
}
