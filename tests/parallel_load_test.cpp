// A plain PDB file read on several threads gives what one thread gives:
// the same table, bit for bit, and the same report for a faulty record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "load/loader.hpp"
#include "tests/test_support.hpp"

namespace {

// An atom record of 80 columns and its line feed, so that where a file of
// them is cut in equal shares is known.
std::string atom(int serial, char chain, int residue, char altloc = ' ', char icode = ' ',
                 const char* element = " C", const char* charge = "  ",
                 const char* record = "ATOM  ") {
    char line[96];
    std::snprintf(line, sizeof line,
                  "%-6s%5d  CA %c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s%2s\n", record,
                  serial, altloc, "GLY", chain, residue, icode, serial * 1.25, -serial * 0.5,
                  10.0 / serial, altloc == ' ' ? 1.0 : 0.5, 20.0 + serial % 7, element, charge);
    return line;
}

// `count` records: chain A, then chain B from record count / 2 + 1 on.
std::string two_chains(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += atom(i, i <= count / 2 ? 'A' : 'B', (i + 1) / 2);
    return text;
}

// The standard record with one column replaced.
std::string with_column(std::string line, int column, char c) {
    line[static_cast<size_t>(column - 1)] = c;
    return line;
}

// Models numbered and not, alternate locations, insertion codes, elements
// and charges, blank-chain ligands, a long line, CRLF ends, and the records
// that describe copies, twice where only the first counts.
std::string mixed_file() {
    std::string text =
        "HEADER    MIXED\nREMARK 350 BIOMOLECULE: 1\n"
        "REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000\n"
        "CRYST1   50.000   60.000   70.000  90.00  90.00  90.00 P 1           1\n"
        "SCALE1      0.020000  0.000000  0.000000        0.00000\n";
    int serial = 0;
    const char* models[] = {"MODEL        1", "MODEL    ", "MODEL     junk", "MODEL        7",
                            "MODEL "};
    for (const char* model : models) {
        text += std::string(model) + "\n";
        for (char chain : {'A', 'B'}) {
            for (int residue = 1; residue <= 4; ++residue) {
                ++serial;
                text += atom(serial, chain, residue);
                text += atom(serial, chain, residue, 'A', residue == 2 ? 'B' : ' ', " N", "1+");
                text += atom(serial, chain, residue, 'B', ' ', "  ", "2-");
            }
            text += "TER\n";
        }
        std::string ligand = atom(++serial, ' ', 401, ' ', ' ', "ZN", "2+", "HETATM");
        text += ligand.substr(0, 80) + "\r\n";
        text += "REMARK 999 " + std::string(300, 'x') + "\n";
        text += "ENDMDL\n";
        if (serial > 30) {
            text += "CRYST1   99.000   99.000   99.000  90.00  90.00  90.00 P 1           1\n";
            text += "MTRIX1   1  1.000000  0.000000  0.000000        0.00000    1\n";
        }
    }
    return text + "END\n";
}

template <class T>
bool same_block(const T* a, const T* b, int natom) {
    return natom == 0 || std::memcmp(a, b, sizeof(T) * static_cast<size_t>(natom)) == 0;
}

void expect_same(const LoadedStructure& a, const LoadedStructure& b) {
    const AtomTable& x = a.table;
    const AtomTable& y = b.table;
    ASSERT_EQ(x.natom, y.natom);
    ASSERT_EQ(x.extras, y.extras);
    int n = x.natom;
    EXPECT_TRUE(same_block(x.hetatm.get(), y.hetatm.get(), n));
    EXPECT_TRUE(same_block(x.atom_name.get(), y.atom_name.get(), n));
    EXPECT_TRUE(same_block(x.residue_name.get(), y.residue_name.get(), n));
    EXPECT_TRUE(same_block(x.chain.get(), y.chain.get(), n));
    EXPECT_TRUE(same_block(x.residue_number.get(), y.residue_number.get(), n));
    EXPECT_TRUE(same_block(x.x.get(), y.x.get(), n));
    EXPECT_TRUE(same_block(x.y.get(), y.y.get(), n));
    EXPECT_TRUE(same_block(x.z.get(), y.z.get(), n));
    EXPECT_TRUE(same_block(x.occupancy.get(), y.occupancy.get(), n));
    EXPECT_TRUE(same_block(x.b_factor.get(), y.b_factor.get(), n));
    if (x.extras) {
        EXPECT_TRUE(same_block(x.icode.get(), y.icode.get(), n));
        EXPECT_TRUE(same_block(x.chain_tail.get(), y.chain_tail.get(), n));
        EXPECT_TRUE(same_block(x.residue_name_tail.get(), y.residue_name_tail.get(), n));
        EXPECT_TRUE(same_block(x.element.get(), y.element.get(), n));
        EXPECT_TRUE(same_block(x.charge.get(), y.charge.get(), n));
        EXPECT_TRUE(same_block(x.model.get(), y.model.get(), n));
        EXPECT_TRUE(same_block(x.asym.get(), y.asym.get(), n));
        EXPECT_TRUE(same_block(x.altloc.get(), y.altloc.get(), n));
    }
    EXPECT_EQ(a.atom_records, b.atom_records);
    EXPECT_EQ(a.other_positions, b.other_positions);
    EXPECT_EQ(a.models, b.models);
    EXPECT_EQ(a.cryst1, b.cryst1);
    EXPECT_EQ(a.header, b.header);
}

class ParallelLoad : public testing::Test {
  protected:
    LoadedStructure load(const std::string& bytes, unsigned parts, bool extras = true,
                         size_t buffer_size = size_t{1} << 20) {
        write_file(dir / "in.pdb", bytes);
        int fd = ::open((dir / "in.pdb").c_str(), O_RDONLY);
        LoadOptions options;
        options.extras = extras;
        options.header = extras;
        // The viewer output's rule: every position read, one kept per atom.
        options.every_position = extras;
        options.parts = parts;
        options.buffer_size = buffer_size;
        try {
            LoadedStructure loaded = load_structure(fd, "in.pdb", options);
            ::close(fd);
            return loaded;
        } catch (...) {
            ::close(fd);
            throw;
        }
    }

    // The same table from 1, 2 and 3 parts, with and without the extras.
    void expect_same_for_any_parts(const std::string& bytes, size_t buffer_size = 1 << 20) {
        for (bool extras : {false, true}) {
            LoadedStructure one = load(bytes, 1, extras, buffer_size);
            for (unsigned parts : {2u, 3u}) {
                SCOPED_TRACE(std::to_string(parts) + " parts, extras " + std::to_string(extras));
                expect_same(one, load(bytes, parts, extras, buffer_size));
            }
        }
    }

    std::string failure(const std::string& bytes, unsigned parts, size_t buffer_size = 1 << 20) {
        return failure_cause([&] { load(bytes, parts, true, buffer_size); }, "in.pdb");
    }

    // The report names `line` and `cause`, whatever the count of parts.
    void expect_failure(const std::string& bytes, const std::string& cause,
                        size_t buffer_size = 1 << 20) {
        for (unsigned parts : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(parts) + " parts");
            EXPECT_EQ(failure(bytes, parts, buffer_size), cause);
        }
    }

    TempDir dir;
};

// 30 records of 81 bytes: 3 parts cut after records 10 and 20, inside
// chains A and B, and 2 parts cut at the chain change after record 15.
TEST_F(ParallelLoad, cut_inside_a_chain_and_at_a_chain_change) {
    std::string text = two_chains(30);
    LoadedStructure two = load(text, 2);
    ASSERT_EQ(two.table.natom, 30);
    EXPECT_EQ(two.table.chain[14], 'A');
    EXPECT_EQ(two.table.chain[15], 'B');
    expect_same_for_any_parts(text);
    expect_same_for_any_parts(text + "END");  // no final line feed
}

TEST_F(ParallelLoad, models_cryst1_and_header_across_parts) {
    std::string text = mixed_file();
    LoadedStructure three = load(text, 3);
    // The model numbers run on across the cuts: 1, then 2 and 3 for the
    // MODEL records without a number, 7, then 8.
    ASSERT_GT(three.table.natom, 0);
    EXPECT_EQ(three.table.model[0], 1);
    EXPECT_EQ(three.table.model[three.table.natom - 1], 8);
    // So do the pieces: two TER records in each of the five models, and a
    // ligand after them.
    EXPECT_EQ(three.table.asym[three.table.natom - 1], 14);
    EXPECT_EQ(three.cryst1.substr(0, 15), "CRYST1   50.000");
    expect_same_for_any_parts(text);
    expect_same_for_any_parts(text, 128);  // the long lines are cut
}

// Lines put before the file move the cuts over every kind of line.
TEST_F(ParallelLoad, cuts_anywhere) {
    std::string text = mixed_file();
    for (int padding = 0; padding < 40; ++padding) {
        SCOPED_TRACE(padding);
        text = "REMARK   1 PAD\n" + text;
        LoadedStructure one = load(text, 1);
        for (unsigned parts : {2u, 3u}) expect_same(one, load(text, parts));
    }
}

TEST_F(ParallelLoad, more_parts_than_lines) {
    expect_same_for_any_parts("");
    expect_same_for_any_parts("\n");
    expect_same_for_any_parts(atom(1, 'A', 1));
    expect_same_for_any_parts(atom(1, 'A', 1) + atom(2, 'A', 1));
}

// A faulty record in the first, a middle and the last of 3 parts: a serial
// (where the first pass stops) or a coordinate (which only the second pass
// converts).
TEST_F(ParallelLoad, a_faulty_record_in_any_part) {
    for (int at : {3, 15, 28}) {
        SCOPED_TRACE(at);
        auto with_fault = [&](int column, char c) {
            std::string out;
            for (int i = 1; i <= 30; ++i) {
                std::string line = atom(i, i <= 15 ? 'A' : 'B', i);
                out += i == at ? with_column(line, column, c) : line;
            }
            return out;
        };
        const std::string line = "line " + std::to_string(at) + ": the ";
        std::string serial = std::to_string(at);
        expect_failure(with_fault(7, 'x'), line +
                                               "serial number in columns 7-11 is not a number: 'x" +
                                               std::string(4 - serial.size(), ' ') + serial + "'");
        std::string x = atom(at, 'A', at).substr(30, 8);
        x[2] = 'z';
        expect_failure(with_fault(33, 'z'),
                       line + "x coordinate in columns 31-38 is not a number: '" + x + "'");
        // Cut inside z: refused for the viewer output, blanks for the dialogue.
        std::string cut;
        for (int i = 1; i <= 30; ++i) {
            std::string record = atom(i, i <= 15 ? 'A' : 'B', i);
            cut += i == at ? record.substr(0, 50) + "\n" : record;
        }
        expect_failure(cut, "line " + std::to_string(at) +
                                ": the atom record ends at column 50, inside its coordinates "
                                "(columns 31-54): the file is cut");
        for (unsigned parts : {1u, 3u}) EXPECT_EQ(load(cut, parts, false).table.natom, 30);
    }
}

// Of two faulty records in different parts, the earlier is reported,
// whichever pass finds each.
TEST_F(ParallelLoad, the_earlier_of_two_faulty_records) {
    std::string text = two_chains(30);
    auto fault = [](std::string& text, int line, int column, char c) {
        text[static_cast<size_t>((line - 1) * 81 + column - 1)] = c;
    };
    std::string coordinate_then_serial = text;
    fault(coordinate_then_serial, 5, 35, 'z');
    fault(coordinate_then_serial, 25, 11, 'x');
    expect_failure(coordinate_then_serial,
                   "line 5: the x coordinate in columns 31-38 is not a number: '   6z250'");

    std::string serial_then_coordinate = text;
    fault(serial_then_coordinate, 5, 11, 'x');
    fault(serial_then_coordinate, 25, 33, 'z');
    expect_failure(serial_then_coordinate,
                   "line 5: the serial number in columns 7-11 is not a number: '    x'");

    // A dropped alternate position is converted too.
    std::string dropped_then_serial = text;
    fault(dropped_then_serial, 14, 17, 'B');
    fault(dropped_then_serial, 14, 66, 'e');
    fault(dropped_then_serial, 22, 8, '?');
    expect_failure(dropped_then_serial,
                   "line 14: the temperature factor in columns 61-66 is not a number: ' 20.0e'");

    std::string serial_then_serial = text;
    fault(serial_then_serial, 12, 9, '?');
    fault(serial_then_serial, 29, 9, '?');
    expect_failure(serial_then_serial,
                   "line 12: the serial number in columns 7-11 is not a number: '  ?12'");
}

// Line numbers count every line before the part, long ones once.
TEST_F(ParallelLoad, line_numbers_after_long_lines) {
    std::string text;
    for (int i = 1; i <= 20; ++i) {
        text += i % 4 == 0 ? "REMARK " + std::string(1000, 'y') + "\n" : atom(i, 'A', i);
    }
    text += with_column(atom(21, 'A', 21), 24, '#');
    expect_failure(text, "line 21: the residue number in columns 23-26 is not a number: ' #21'",
                   128);
}

}  // namespace
