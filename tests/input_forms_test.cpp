// Inputs in other forms than a plain PDB file: gzip-compressed files, mmCIF
// files, and PDB files numbered past 99,999 atoms.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "columns/fields.hpp"
#include "load/loader.hpp"
#include "tests/test_support.hpp"

namespace {

// One gzip member holding `text`, as zlib writes it: a 10-byte header, the
// deflate data, then the CRC-32 and the length of the text. Level 0 stores
// the text uncompressed.
std::string gzip_member(std::string_view text, int level = Z_DEFAULT_COMPRESSION) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

// A PDB file of `count` atom records in two chains, every seventh record a
// HETATM, residue numbers below 10,000.
std::string many_atoms(int count) {
    std::string text = "HEADER    GENERATED\n";
    char line[96];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%-6s%5d  CA  ALA %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f\n",
                      i % 7 == 0 ? "HETATM" : "ATOM", i % 100000, i < count / 2 ? 'A' : 'B',
                      (i / 10) % 10000, (i % 1000) * 1.5 - 700, i * 0.001, (i * 0.37) / 100, 1.0,
                      20.0 + i % 50);
        text += line;
    }
    return text;
}

const std::string kAtomSiteItems =
    "group_PDB id type_symbol label_atom_id label_alt_id label_comp_id label_asym_id "
    "label_entity_id label_seq_id pdbx_PDB_ins_code Cartn_x Cartn_y Cartn_z occupancy "
    "B_iso_or_equiv auth_seq_id auth_comp_id auth_asym_id auth_atom_id pdbx_PDB_model_num";

// An mmCIF file: the block header, `before`, then the _atom_site loop of the
// blank-separated `items` with its `rows`.
std::string cif(std::string_view items, std::string_view rows, std::string_view before = "") {
    std::string text = "data_test\n" + std::string(before) + "loop_\n";
    size_t at = 0;
    while (at < items.size()) {
        size_t end = std::min(items.find(' ', at), items.size());
        text += "_atom_site." + std::string(items.substr(at, end - at)) + "\n";
        at = end + 1;
    }
    return text + std::string(rows);
}

const std::string kMetRows =
    "ATOM 1 N N . MET A 1 1 ? 11.104 6.134 -6.504 1.00 25.00 1 MET A N 1\n"
    "ATOM 2 C CA . MET A 1 1 ? 11.639 6.071 -5.147 1.00 26.00 1 MET A CA 1\n";
const std::string kMetPdb =
    "ATOM      1  N   MET A   1      11.104   6.134  -6.504  1.00 25.00\n"
    "ATOM      2  CA  MET A   1      11.639   6.071  -5.147  1.00 26.00\n";

// Empty when the tables hold the same entries; else the first that differs.
std::string first_differing_entry(const AtomTable& a, const AtomTable& b) {
    if (a.natom != b.natom) {
        return std::to_string(a.natom) + " entries against " + std::to_string(b.natom);
    }
    for (size_t i = 0; i < static_cast<size_t>(a.natom); ++i) {
        if (a.hetatm[i] != b.hetatm[i] || a.atom_name[i] != b.atom_name[i] ||
            a.residue_name[i] != b.residue_name[i] || a.chain[i] != b.chain[i] ||
            a.residue_number[i] != b.residue_number[i] || a.x[i] != b.x[i] || a.y[i] != b.y[i] ||
            a.z[i] != b.z[i] || a.occupancy[i] != b.occupancy[i] ||
            a.b_factor[i] != b.b_factor[i]) {
            return "entry " + std::to_string(i + 1);
        }
    }
    return "";
}

class InputForms : public testing::Test {
  protected:
    RunResult run(const std::string& answers) { return run_shell(dir.path, answers); }
    void put(const std::string& name, std::string_view bytes) { write_file(dir / name, bytes); }
    std::string output(const std::string& name = "out.pdb") { return read_file(dir / name); }

    AtomTable load(const std::string& name, std::string_view bytes) {
        put(name, bytes);
        int fd = ::open((dir / name).c_str(), O_RDONLY);
        AtomTable table = load_atoms(fd, name);
        ::close(fd);
        return table;
    }

    // Empty when `bytes` loads to the entries of `want`; else the first
    // entry that differs, or the report that ended the load.
    std::string difference(const std::string& name, std::string_view bytes, const AtomTable& want) {
        try {
            return first_differing_entry(load(name, bytes), want);
        } catch (const RunFailure& failure) {
            return cause_at_line(failure);
        }
    }

    std::string load_failure(std::string_view bytes) {
        return failure_cause([&] { load("in.cif", bytes); }, "in.cif");
    }

    TempDir dir;
};

// Every field of every entry, one line each, numbers to the last bit.
std::string entries(const AtomTable& table) {
    std::string text;
    char numbers[160];
    for (size_t i = 0; i < static_cast<size_t>(table.natom); ++i) {
        std::snprintf(numbers, sizeof numbers, "|%d|%.17g %.17g %.17g|%.17g|%.17g\n",
                      table.residue_number[i], table.x[i], table.y[i], table.z[i],
                      table.occupancy[i], table.b_factor[i]);
        text += std::string(record_name(table, i)) + "|" +
                std::string(table.atom_name[i].data(), 4) + "|" +
                std::string(table.residue_name[i].data(), 3) + "|" + table.chain[i] + numbers;
    }
    return text;
}

std::string format_hybrid36(int value, int w) {
    std::string out(static_cast<size_t>(w), '?');
    format_hybrid36_field(value, w, out.data());
    return out;
}

}  // namespace

// Members one after another read as one text, even when the cut between
// them falls inside a line; zero bytes after the last member are padding.
TEST_F(InputForms, a_compressed_input_gives_the_output_of_the_plain_one) {
    const std::pair<std::string, std::string> inputs[] = {
        {"PDB file", test_data("mixed.pdb")},
        {"PDB file larger than a read", many_atoms(20000)},
        {"mmCIF file", cif(kAtomSiteItems, kMetRows)},
    };
    for (const auto& [what, text] : inputs) {
        put("plain", text);
        RunResult plain = run("plain\nplain.pdb\n2\n");
        ASSERT_EQ(plain.status, 0) << what << ": " << plain.err;
        const size_t half = text.size() / 2;
        const std::pair<const char*, std::string> forms[] = {
            {"one member", gzip_member(text)},
            {"two members", gzip_member(text.substr(0, half)) + gzip_member(text.substr(half))},
            {"zero padding", gzip_member(text) + std::string(1000, '\0')},
            {"stored blocks and an empty member", gzip_member(text, 0) + gzip_member("")},
        };
        for (const auto& [form, bytes] : forms) {
            SCOPED_TRACE(what + ", " + form);
            put("in.gz", bytes);
            put("out.pdb", "stale\n");
            RunResult r = run("in.gz\nout.pdb\n2\n");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, dialogue_plain());
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(output(), output("plain.pdb"));
        }
    }
}

TEST_F(InputForms, damaged_compressed_input_ends_the_run_and_keeps_the_output) {
    const std::string text = test_data("example1.pdb");
    const std::string good = gzip_member(text);
    std::string bad_block = good;
    bad_block[10] |= 0x06;  // the first deflate block of the reserved type 3
    std::string bad_crc = good;
    bad_crc[good.size() - 8] ^= 0x01;
    std::string bad_length = good;
    bad_length[good.size() - 4] ^= 0x01;
    std::string reserved_flag = good;
    reserved_flag[3] |= 0x20;  // a header this reader does not know
    std::string faulty = text;
    faulty.replace(faulty.find("  1.00 24.50"), 6, "  1,00");
    const std::string corrupt = "compressed data is corrupt";
    const std::string truncated = "ends before the end of its compressed data";
    // Over 1 MiB compressed (stored blocks): inflated on a thread of its
    // own, whose failures come where the reading reaches them.
    std::string large_text = many_atoms(20000);
    size_t record = 0;
    for (int line = 1; line < 19002; ++line) record = large_text.find('\n', record) + 1;
    std::string large_faulty = large_text;
    large_faulty.replace(record + 54, 6, "  1,00");
    const std::string large = gzip_member(large_text, 0);
    std::string large_bad_crc = large;
    large_bad_crc[large.size() - 8] ^= 0x01;
    const std::pair<std::string, std::string> cases[] = {
        {bad_block, corrupt},
        {bad_crc, corrupt},
        {bad_length, corrupt},
        {reserved_flag, corrupt},
        {good + reserved_flag, corrupt},
        {good + bad_crc, corrupt},
        {good.substr(0, good.size() / 2), truncated},
        {good.substr(0, good.size() - 3), truncated},
        {good.substr(0, 2), truncated},
        {good + good.substr(0, 12), truncated},
        // A faulty record is reported as in the plain file.
        {gzip_member(faulty), "line 4: the occupancy in columns 55-60 is not a number: '  1,00'"},
        {large_bad_crc, corrupt},
        {large.substr(0, large.size() - 1000), truncated},
        {gzip_member(large_faulty, 0),
         "line 19002: the occupancy in columns 55-60 is not a number: '  1,00'"},
    };
    for (const auto& [bytes, cause] : cases) {
        SCOPED_TRACE(cause + ", " + std::to_string(bytes.size()) + " bytes");
        put("in.gz", bytes);
        put("out.pdb", "before\n");
        RunResult r = run("in.gz\nout.pdb\n2\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, dialogue_plain().substr(0, dialogue_plain().find(" Do you")));
        EXPECT_EQ(r.err, "talven: in.gz: " + cause + "\n");
        EXPECT_EQ(output(), "before\n");
    }
}

// Each case's rows load as the PDB records that render them; ? and . stand
// for a value not given.
TEST_F(InputForms, mmcif_rows_load_as_their_pdb_records) {
    struct Case {
        const char* what;
        std::string cif;
        std::string pdb;
    };
    const Case cases[] = {
        {"items in the usual order", cif(kAtomSiteItems, kMetRows), kMetPdb},
        {"items in another order, with one not read",
         cif("Cartn_z label_alt_id auth_atom_id pdbx_formal_charge B_iso_or_equiv auth_asym_id id "
             "occupancy label_atom_id auth_seq_id Cartn_y group_PDB type_symbol label_comp_id "
             "Cartn_x label_seq_id auth_comp_id label_asym_id",
             "-6.504 . N 0 25.00 A 1 1.00 N 1 6.134 ATOM N MET 11.104 1 MET A\n"
             "-5.147 . CA 0 26.00 A 2 1.00 CA 1 6.071 ATOM C MET 11.639 1 MET A\n"),
         kMetPdb},
        {"a text field and comments before the loop",
         "# by hand\n\n" + cif(kAtomSiteItems, kMetRows,
                               "_struct.title\n;A title that mentions loop_\n"
                               "_atom_site.Cartn_x 1 2 3\ndata_other\n;\n#\n"),
         kMetPdb},
        {"quoted values",
         cif(kAtomSiteItems,
             "ATOM 1 O \"O5'\" . DA B 1 1 ? 1.0 2.0 3.0 1 20 1 DA B \"O5'\" 1\n"
             "ATOM 2 N 'N 1' . DA B 1 1 ? 1.5 2.5 3.5 1 20 1 DA B 'N 1' 1\n"),
         "ATOM      1  O5'  DA B   1       1.000   2.000   3.000  1.00 20.00\n"
         "ATOM      2  N 1  DA B   1       1.500   2.500   3.500  1.00 20.00\n"},
        {"occupancy and B not given",
         cif(kAtomSiteItems, "ATOM 1 N N . MET A 1 1 ? 11.104 6.134 -6.504 ? . 1 MET A N 1\n"),
         "ATOM      1  N   MET A   1      11.104   6.134  -6.504  1.00 50.00\n"},
        {"label items where auth items are absent",
         cif("group_PDB id type_symbol label_atom_id label_alt_id label_comp_id label_asym_id "
             "label_seq_id Cartn_x Cartn_y Cartn_z occupancy B_iso_or_equiv auth_seq_id",
             "ATOM 1 N N . MET A 1 11.104 6.134 -6.504 1.00 25.00 1\n"),
         "ATOM      1  N   MET A   1      11.104   6.134  -6.504  1.00 25.00\n"},
        {"auth items over label items",
         cif(kAtomSiteItems,
             "ATOM 1 C CA . MET C 1 5 ? 11.104 6.134 -6.504 1.00 25.00 105 MSE A CB 1\n"),
         "ATOM      1  CB  MSE A 105      11.104   6.134  -6.504  1.00 25.00\n"},
        {"atom names placed by their element",
         cif(kAtomSiteItems,
             "ATOM 1 C CA . ALA A 1 1 ? 1 2 3 1 20 1 ALA A CA 1\n"
             "HETATM 2 CA CA . CA B 2 . ? 4 5 6 1 20 101 CA A CA 1\n"
             "HETATM 3 N NA . HEM C 3 . ? 1 2 3 1 20 102 HEM A NA 1\n"
             "HETATM 4 H HAA1 . HEM C 3 . ? 1 2 3 1 20 102 HEM A HAA1 1\n"
             "HETATM 5 NA NA . NA D 4 . ? 1 2 3 1 20 103 NA A NA 1\n"
             "ATOM 6 c \"C1'\" . DA E 5 1 ? 1 2 3 1 20 1 DA B \"C1'\" 1\n"),
         "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00 20.00\n"
         "HETATM    2 CA    CA A 101       4.000   5.000   6.000  1.00 20.00\n"
         "HETATM    3  NA  HEM A 102       1.000   2.000   3.000  1.00 20.00\n"
         "HETATM    4 HAA1 HEM A 102       1.000   2.000   3.000  1.00 20.00\n"
         "HETATM    5 NA    NA A 103       1.000   2.000   3.000  1.00 20.00\n"
         "ATOM      6  C1'  DA B   1       1.000   2.000   3.000  1.00 20.00\n"},
        {"alternate locations",
         cif(kAtomSiteItems,
             "ATOM 1 N N A SER A 1 1 ? 1 2 3 0.5 20 1 SER A N 1\n"
             "ATOM 2 N N B SER A 1 1 ? 1 2 3 0.5 20 1 SER A N 1\n"
             "ATOM 3 C CA a SER A 1 1 ? 1 2 3 0.5 20 1 SER A CA 1\n"
             "ATOM 4 C CA b SER A 1 1 ? 1 2 3 0.5 20 1 SER A CA 1\n"),
         "ATOM      1  N  ASER A   1       1.000   2.000   3.000  0.50 20.00\n"
         "ATOM      3  CA ASER A   1       1.000   2.000   3.000  0.50 20.00\n"},
        {"blank chains",
         cif(kAtomSiteItems,
             "HETATM 1 ZN ZN . ZN B 2 . ? 1 2 3 1 20 401 ZN . ZN 1\n"
             "ATOM 2 N N . GLY C 1 1 ? 1 2 3 1 20 1 GLY ? N 1\n"
             "HETATM 3 O O . HOH D 3 . ? 1 2 3 1 20 501 HOH ' ' O 1\n"),
         "HETATM    1 ZN    ZN   401       1.000   2.000   3.000  1.00 20.00\n"
         "ATOM      2  N   GLY     1       1.000   2.000   3.000  1.00 20.00\n"
         "HETATM    3  O   HOH   501       1.000   2.000   3.000  1.00 20.00\n"},
        {"record names from entities and residues where group_PDB is absent",
         cif("id type_symbol label_atom_id label_alt_id label_comp_id label_asym_id "
             "label_entity_id label_seq_id Cartn_x Cartn_y Cartn_z occupancy B_iso_or_equiv "
             "auth_seq_id auth_asym_id",
             "1 N N . MET A 1 1 1 2 3 1 20 1 A\n"
             "2 SE SE . MSE A 1 2 1 2 3 1 20 2 A\n"
             "3 N N . GLY B 2 . 1 2 3 1 20 201 A\n"
             "4 O O . HOH C 3 . 1 2 3 1 20 301 A\n"
             "5 C C1 . NAG D 4 . 1 2 3 1 20 401 A\n",
             "loop_\n_entity.id\n_entity.type\n1 polymer\n2 non-polymer\n3 water\n4 branched\n"),
         "ATOM      1  N   MET A   1       1.000   2.000   3.000  1.00 20.00\n"
         "HETATM    2 SE   MSE A   2       1.000   2.000   3.000  1.00 20.00\n"
         "HETATM    3  N   GLY A 201       1.000   2.000   3.000  1.00 20.00\n"
         "HETATM    4  O   HOH A 301       1.000   2.000   3.000  1.00 20.00\n"
         "HETATM    5  C1  NAG A 401       1.000   2.000   3.000  1.00 20.00\n"},
        {"one entity given as name-value pairs",
         cif("id type_symbol label_atom_id label_alt_id label_comp_id label_asym_id "
             "label_entity_id label_seq_id Cartn_x Cartn_y Cartn_z occupancy B_iso_or_equiv "
             "auth_seq_id auth_asym_id",
             "1 N N . GLY B 2 . 1 2 3 1 20 201 A\n", "_entity.id 2\n_entity.type non-polymer\n"),
         "HETATM    1  N   GLY A 201       1.000   2.000   3.000  1.00 20.00\n"},
        {"one atom given as name-value pairs",
         "data_one\n_atom_site.group_PDB HETATM\n_atom_site.id 1\n_atom_site.type_symbol ZN\n"
         "_atom_site.label_atom_id ZN\n_atom_site.label_alt_id .\n_atom_site.label_comp_id ZN\n"
         "_atom_site.label_asym_id A\n_atom_site.label_seq_id .\n_atom_site.Cartn_x 1.5\n"
         "_atom_site.Cartn_y 2.5\n_atom_site.Cartn_z 3.5\n_atom_site.occupancy 1\n"
         "_atom_site.B_iso_or_equiv 20\n_atom_site.auth_seq_id 401\n_atom_site.auth_asym_id .\n",
         "HETATM    1 ZN    ZN   401       1.500   2.500   3.500  1.00 20.00\n"},
        {"numbers rounded to their columns",
         cif(kAtomSiteItems,
             "ATOM 1 N N . MET A 1 -5 ? 1.2345 -1.2345 -0.0004 1.005 20.115 -5 MET A N 1\n"
             "ATOM 2 N N . MET A 1 1 ? 12.5(3) 1e1 +3 .5 5. 10000 MET A N 1\n"
             "ATOM 3 N N . MET A 1 1 ? 2.0005 -2.0005 1234.5675 1 999.995 2436111 MET A N 1\n"),
         "ATOM      1  N   MET A  -5       1.235  -1.234   0.000  1.01 20.12\n"
         "ATOM      2  N   MET AA000      12.500  10.000   3.000  0.50  5.00\n"
         "ATOM      3  N   MET Azzzz       2.001  -2.0001234.568  1.00999.99\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string want = entries(load("in.pdb", c.pdb));
        ASSERT_NE(want, "");
        EXPECT_EQ(entries(load("in.cif", c.cif)), want);
    }
}

// The command line's reading (with the extra fields) keeps an mmCIF row's
// numbers as given, at any size; the dialogue's reads them as the PDB
// rendering holds them, and refuses what its columns cannot hold.
TEST_F(InputForms, mmcif_numbers_as_given_or_as_the_pdb_rendering_holds_them) {
    const struct {
        const char* from;  // in the row of kMetRows' first atom
        const char* to;
        const char* rendering;  // x y z occupancy B residue, or the report
        const char* given;
    } cases[] = {
        {" 11.104 ", " 10000.000 ",
         "line 23: the x coordinate does not fit the 8 columns of a PDB file: '10000.000'",
         "10000 6.134 -6.504 1 25 1"},
        {" 11.104 ", " -1000 ",
         "line 23: the x coordinate does not fit the 8 columns of a PDB file: '-1000'",
         "-1000 6.134 -6.504 1 25 1"},
        {" 11.104 ", " 1e5 ",
         "line 23: the x coordinate does not fit the 8 columns of a PDB file: '1e5'",
         "100000 6.134 -6.504 1 25 1"},
        {" 11.104 6.134 -6.504 ", " 1.2345 -1.2345 -0.0004 ", "1.235 -1.234 0 1 25 1",
         "1.2345 -1.2345 -0.0004 1 25 1"},
        {" 1.00 25.00 ", " 1.005 1000.00 ", "11.104 6.134 -6.504 1.01 999.99 1",
         "11.104 6.134 -6.504 1.005 1000 1"},
        {" 1.00 25.00 ", " -100 20.115 ",
         "line 23: the occupancy does not fit the 6 columns of a PDB file: '-100'",
         "11.104 6.134 -6.504 -100 20.115 1"},
        {" 1.00 25.00 ", " ? . ", "11.104 6.134 -6.504 1 50 1", "11.104 6.134 -6.504 1 50 1"},
        {" 25.00 1 ", " 25.00 -1000 ",
         "line 23: the residue number does not fit the 4 columns of a PDB file: '-1000'",
         "11.104 6.134 -6.504 1 25 -1000"},
        {" 25.00 1 ", " 25.00 2147483647 ",
         "line 23: the residue number does not fit the 4 columns of a PDB file: '2147483647'",
         "11.104 6.134 -6.504 1 25 2147483647"},
        {" 25.00 1 ", " 25.00 -2147483649 ",
         "line 23: the residue number does not fit the 4 columns of a PDB file: '-2147483649'",
         "line 23: the residue number is out of talven-cli's range (-2147483648 to 2147483647): "
         "'-2147483649'"},
    };
    auto numbers = [&](const std::string& text, bool extras) {
        put("in.cif", text);
        int fd = ::open((dir / "in.cif").c_str(), O_RDONLY);
        LoadOptions options;
        options.extras = extras;
        std::string out;
        try {
            const LoadedStructure loaded = load_structure(fd, "in.cif", options);
            const AtomTable& t = loaded.table;
            // Each number in the shortest form that reads back to it.
            for (double v : {t.x[0], t.y[0], t.z[0], t.occupancy[0], t.b_factor[0]}) {
                char text[32];
                out.append(
                    text,
                    std::to_chars(text, text + sizeof text, v, std::chars_format::fixed).ptr) +=
                    ' ';
            }
            out += std::to_string(t.residue_number[0]);
        } catch (const RunFailure& failure) {
            out = cause_at_line(failure);
        }
        ::close(fd);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string row = kMetRows.substr(0, kMetRows.find('\n') + 1);
        row.replace(row.find(c.from), std::strlen(c.from), c.to);
        const std::string text = cif(kAtomSiteItems, row);
        EXPECT_EQ(numbers(text, false), c.rendering);
        EXPECT_EQ(numbers(text, true), c.given);
    }
}

TEST_F(InputForms, mmcif_that_the_pdb_format_cannot_hold_is_refused) {
    auto row = [](std::string_view from, std::string_view to) {
        std::string text = kMetRows.substr(0, kMetRows.find('\n') + 1);
        text.replace(text.find(from), from.size(), to);
        return cif(kAtomSiteItems, text);
    };
    const std::pair<std::string, std::string> cases[] = {
        {row(" MET A N ", " MET AB N "),
         "line 23: the chain identifier is longer than the PDB format allows (1 character): "
         "'AB'"},
        {row(" MET A N ", " META A N "),
         "line 23: the residue name is longer than the PDB format allows (3 characters): "
         "'META'"},
        {row(" A N 1", " A NABCD 1"),
         "line 23: the atom name is longer than the PDB format allows (4 characters): 'NABCD'"},
        {row(" N . MET", " N AB MET"),
         "line 23: the alternate location is longer than the PDB format allows (1 character): "
         "'AB'"},
        {row(" 6.134 ", " ? "), "line 23: the y coordinate is not a number: '?'"},
        {row(" 25.00 1 ", " 25.00 1.5 "),
         "line 23: the residue number is not a whole number: '1.5'"},
        {row(" 25.00 1 ", " 25.00 -1000 "),
         "line 23: the residue number does not fit the 4 columns of a PDB file: '-1000'"},
        {row(" 25.00 1 ", " 25.00 2436112 "),
         "line 23: the residue number does not fit the 4 columns of a PDB file: '2436112'"},
        {"data_test\n_entry.id TEST\nloop_\n_atom_type.symbol\nN\nC\n",
         "no atom records (_atom_site) in this mmCIF file"},
        {row(" A N 1", " A 'N 1"), "line 23: not valid mmCIF: unterminated 'string'"},
        {cif(kAtomSiteItems, kMetRows + "ATOM 3 N N . MET A\n#\n_entry.id TEST\n"),
         "line 25: the atom records (_atom_site) end inside a row: 7 of its 20 values"},
        {"# no header\n\nloop_\n_atom_site.id\n1\n",
         "line 3: not valid mmCIF: expected block header (data_)"},
        {"_atom_site.id 1\n", "line 1: not valid mmCIF: expected block header (data_)"},
    };
    for (const auto& [text, cause] : cases) {
        SCOPED_TRACE(cause);
        EXPECT_EQ(load_failure(text), cause);
    }
}

// Rows enough for stretches on several threads (over 4 MiB): residues of
// four rows whose first row alone says HETATM, so that a residue cut by a
// stretch keeps the record name of its first row; a blank chain on every
// other residue; other alternate locations; a loop after the rows, which
// is passed over. Row `split` on (every other one) spans two lines.
std::string large_cif(int residues, int split = -1) {
    std::string rows;
    char row[160];
    for (int i = 0; i < 4 * residues; ++i) {
        int residue = i / 4 + 1;
        std::snprintf(row, sizeof row,
                      "%s %d C CA %s GLY %s 1 %d ? %.3f %.3f %.3f 1.00 20.00 %d GLY %s CA 1\n",
                      i % 4 == 0 ? "HETATM" : "ATOM", i + 1, i % 7 == 3 ? "B" : ".",
                      residue % 2 ? "A" : ".", residue, (i % 8000) * 0.125, -(i % 1000) * 0.5, 1.5,
                      residue, residue % 2 ? "A" : ".");
        std::string text = row;
        if (split >= 0 && i >= split && i % 2 == 0) text[text.find(" 1.00 ")] = '\n';
        rows += text;
    }
    return cif(kAtomSiteItems, rows) +
           "#\nloop_\n_atom_site_anisotrop.id\n_atom_site_anisotrop.U[1][1]\n1 0.5\n2 '0 5'\n";
}

// After the rows, a loop large enough to be passed over in stretches, then
// a category of the header; `fault` puts an unterminated value late in it.
std::string passed_over(bool fault) {
    std::string text = "loop_\n_pdbx_poly_seq_scheme.asym_id\n_pdbx_poly_seq_scheme.seq_id\n";
    for (int i = 0; i < 300000; ++i) {
        text +=
            (fault && i == 250000 ? "CHAINNAMES 'x " : "CHAINNAMES ") + std::to_string(i) + "\n";
    }
    return text + "_cell.length_a 10\n_cell.length_b 'unterminated\n";
}

// A large plain file is read in stretches, its compressed form by one
// thread: the same table, and the same first report in file order.
TEST_F(InputForms, a_large_mmcif_file_reads_as_its_compressed_form) {
    const std::string whole = large_cif(20000);
    auto with = [&](size_t at, std::string_view from, std::string_view to) {
        std::string text = whole;
        size_t found = text.find(from, at);
        return text.replace(found, from.size(), to);
    };
    // What each run reports first: the table, or a fault on its line.
    struct Case {
        const char* what;
        std::string text;
        const char* report;
    };
    const Case cases[] = {
        {"whole", whole, "HETATM|"},
        {"rows over two lines", large_cif(20000, 40000), "HETATM|"},
        {"faults late and early",
         with(whole.size() / 3, " 1.00 ", " x.00 ").replace(whole.size() * 3 / 4, 1, "'"),
         "line 27175: the occupancy is not a number"},
        {"an unterminated value late", with(whole.size() * 3 / 4, " GLY ", " 'GLY "),
         "line 60322: not valid mmCIF: unterminated 'string'"},
        {"a row cut short", with(whole.size() / 2, "\nHETATM ", "\n_atom_type.symbol C\nHETATM "),
         "line 40620: not valid mmCIF: parse error"},
        {"a large loop passed over, the text after it read", whole + passed_over(false),
         "line 380033: not valid mmCIF: unterminated 'string'"},
        {"a fault in a large loop passed over", whole + passed_over(true),
         "line 330032: not valid mmCIF: unterminated 'string'"},
    };
    for (const auto& [what, text, report] : cases) {
        SCOPED_TRACE(what);
        std::string plain, compressed;
        try {
            plain = entries(load("in.cif", text));
        } catch (const RunFailure& failure) {
            plain = cause_at_line(failure);
        }
        try {
            compressed = entries(load("in.cif", gzip_member(text)));
        } catch (const RunFailure& failure) {
            compressed = cause_at_line(failure);
        }
        EXPECT_EQ(plain.rfind(report, 0), 0u) << plain.substr(0, 200);
        EXPECT_EQ(plain, compressed);
    }
}

namespace {

const char* const kLayoutItems =
    "group_PDB id label_atom_id label_comp_id label_asym_id Cartn_x Cartn_y Cartn_z auth_seq_id "
    "auth_asym_id";

// Row i in one of the layouts the grammar allows: 0 one line; 1 indented by
// a blank; 2 a text field for x, the line after it opening with a blank; 3
// indented by a tab, a text field last; 4 after a comment line, indented by
// two blanks; 5 a comment after the row.
std::string layout_row(int i, int layout) {
    char head[32], numbers[64];
    std::snprintf(head, sizeof head, "%s %d CA ALA A", i % 5 == 0 ? "HETATM" : "ATOM", i + 1);
    std::snprintf(numbers, sizeof numbers, "%.3f %.3f %.3f %d", (i % 1000) * 0.5, -(i % 700) * 0.25,
                  (i % 300) * 1.5, i / 4 + 1);
    const char* const after_x = std::strchr(numbers, ' ');
    std::string row;
    switch (layout) {
        case 1:
            return row.append(" ").append(head).append(" ").append(numbers).append(" A\n");
        case 2:
            return row.append(head)
                .append("\n;")
                .append(numbers, static_cast<size_t>(after_x - numbers))
                .append("\n;\n")
                .append(after_x)
                .append(" A\n");
        case 3:
            return row.append("\t").append(head).append(" ").append(numbers).append("\n;A\n;\n");
        case 4:
            return row.append("# a comment\n  ")
                .append(head)
                .append(" ")
                .append(numbers)
                .append(" A\n");
        case 5:
            return row.append(head).append(" ").append(numbers).append(" A # a comment\n");
        default:
            return row.append(head).append(" ").append(numbers).append(" A\n");
    }
}

std::string layout_rows(int count, const std::vector<int>& layouts) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += layout_row(i, layouts[static_cast<size_t>(i) % layouts.size()]);
    return text;
}

}  // namespace

// Rows indented, split by text fields and comments read as the same rows
// written a row a line, wherever the reader's windows (which end near every
// MiB) and stretches (of a file over 4 MiB, on every core) cut the text.
TEST_F(InputForms, rows_in_any_layout_read_alike_at_every_window_and_stretch_edge) {
    // Just over a MiB, with a comment before the loop as long as each line
    // of a cycle of the six layouts needs to open the window after the edge.
    const int rows = 24000;
    const std::vector<int> layouts = {0, 1, 2, 3, 4, 5};
    const std::string text = layout_rows(rows, layouts);
    const AtomTable want = load("plain.cif", cif(kLayoutItems, layout_rows(rows, {0})));
    ASSERT_EQ(want.natom, rows);
    const size_t cycle = layout_rows(static_cast<int>(layouts.size()), layouts).size() + 8;
    for (size_t shift = 0; shift < cycle; ++shift) {
        SCOPED_TRACE(shift);
        std::string comment(shift + 2, 'x');
        comment.front() = '#';
        comment.back() = '\n';
        const std::string file = cif(kLayoutItems, text, comment);
        ASSERT_GT(file.size(), size_t{1} << 20);
        ASSERT_EQ(difference("in.cif", file, want), "");
        if (shift % 50 == 0) {
            ASSERT_EQ(difference("in.cif.gz", gzip_member(file), want), "");
        }
    }
    // Over 4 MiB, every row indented: each stretch opens with an indented
    // row; the compressed form is read on one thread, in windows.
    const int many = 110000;
    const std::string indented = cif(kLayoutItems, layout_rows(many, {1}));
    ASSERT_GT(indented.size(), size_t{4} << 20);
    const AtomTable plain = load("plain.cif", cif(kLayoutItems, layout_rows(many, {0})));
    ASSERT_EQ(plain.natom, many);
    EXPECT_EQ(difference("in.cif", indented, plain), "");
    EXPECT_EQ(difference("in.cif.gz", gzip_member(indented), plain), "");
}

// A run whose output numbers its records past 99,999 (serial "*****")
// reads that output back to the same file.
TEST_F(InputForms, an_output_past_99999_serials_reads_back_to_itself) {
    put("in.pdb", many_atoms(100500));
    RunResult r = run("in.pdb\nfirst.pdb\n2\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = output("first.pdb");
    ASSERT_NE(first.find("\nHETATM*****  CA  ALA B"), std::string::npos);
    r = run("first.pdb\nsecond.pdb\n2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(output("second.pdb") == first);
}

TEST(format_hybrid36_field, decimal_then_upper_then_lower_case_then_asterisks) {
    const int kUpper5 = 26 * 36 * 36 * 36 * 36;  // values in upper case, five columns
    const struct {
        int value;
        int w;
        const char* text;
    } cases[] = {
        {99999, 5, "99999"},
        {100000, 5, "A0000"},
        {100035, 5, "A000Z"},
        {100000 + kUpper5 - 1, 5, "ZZZZZ"},
        {100000 + kUpper5, 5, "a0000"},
        {100000 + 2 * kUpper5 - 1, 5, "zzzzz"},
        {100000 + 2 * kUpper5, 5, "*****"},
        {-9999, 5, "-9999"},
        {9999, 4, "9999"},
        {10000, 4, "A000"},
        {10000 + 2 * 26 * 36 * 36 * 36 - 1, 4, "zzzz"},
        {10000 + 2 * 26 * 36 * 36 * 36, 4, "****"},
        {-999, 4, "-999"},
        {-1000, 4, "****"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(format_hybrid36(c.value, c.w), c.text);
        if (c.text[0] != '*') {
            EXPECT_EQ(read_hybrid36_field(c.text, 1, c.w), c.value);
        }
    }
}
