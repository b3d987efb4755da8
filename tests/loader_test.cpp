/*
 * Tests how PDB records become an atom table, and how the line reader beneath treats a mapped
 * file. The loader tests write bytes to a file in a temporary directory, load it through a
 * descriptor, then compare the table's arrays or the text of the failure. Much of the input is one
 * good record with single columns overwritten, so a wrong result points to the column changed. The
 * last two tests go below the loader: one compares the reader's lines with a plain split, the
 * other truncates a mapped file in a child process and checks its exit status and error output.
 */
#include "load/loader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/interrupts.hpp"
#include "io/input_bytes.hpp"
#include "io/line_reader.hpp"
#include "tests/test_support.hpp"

namespace {

// The column numbers used below rest on this exact layout: serial in 7-11, alternate position in
// 17, chain in 22, residue number in 23-26, coordinates in 31-54, occupancy in 55-60, temperature
// factor in 61-66. One blank more or less would move every field after it.
const std::string kAtom =
    "ATOM      1  N   MET A   1      11.104   6.134  -6.504  1.00 25.00           N";

// googletest builds a new fixture for each test, so no test sees an input file left by another.
class Loader : public testing::Test {
  protected:
    // Goes through a real file because the loader takes a descriptor. The caller keeps ownership
    // of that descriptor, and the table is read after it is closed.
    AtomTable load(std::string_view bytes) {
        write_file(dir / "in.pdb", bytes);
        int fd = ::open((dir / "in.pdb").c_str(), O_RDONLY);
        AtomTable table = load_atoms(fd, "in.pdb");
        ::close(fd);
        return table;
    }

    // The name given here must match the one load passes to load_atoms. The cause that comes back
    // starts at "line N:", without the file name.
    std::string load_failure(std::string_view bytes) {
        return failure_cause([&] { load(bytes); }, "in.pdb");
    }

    TempDir dir;
};

// The length comes from the caller, so a field's blanks take part in the comparison and no closing
// zero byte is needed.
std::string text(const char* p, size_t n) {
    return std::string(p, n);
}

// The standard record with one column replaced.
std::string with_column(std::string line, int column, char c) {
    // Columns count from 1 as in the messages, so column 17 is index 16. The line must already
    // reach that column, since nothing is padded.
    line[static_cast<size_t>(column - 1)] = c;
    return line;
}

}  // namespace

// Six atom records differ only in column 17. The blank and the 'A' are kept; 'B', 'C', lower-case
// 'a' and '1' are dropped, which leaves 2.
TEST_F(Loader, keeps_atom_records_with_altloc_blank_or_A) {
    std::string input = "HEADER    SOMETHING\nREMARK 1\n" + kAtom + "\n" +
                        with_column(kAtom, 17, 'A') + "\n" + with_column(kAtom, 17, 'B') + "\n" +
                        with_column(kAtom, 17, 'C') + "\n" + with_column(kAtom, 17, 'a') + "\n" +
                        with_column(kAtom, 17, '1') + "\nTER\nANISOU    1\nEND\n";
    AtomTable table = load(input);
    EXPECT_EQ(table.natom, 2);
}

TEST_F(Loader, record_test_is_byte_for_byte) {
    // Each of these misses by a little: lower case, a digit within the first six columns, a letter
    // short or extra, or a leading blank.
    const char* not_records[] = {"atom      1", "ATOM 1",      "HETAT       1",
                                 "ANISOU    1", "TER       1", "MODEL        1",
                                 "ATOM1 ",      "ATOMS     1", " ATOM     1"};
    std::string input;
    for (const char* line : not_records) input += std::string(line) + "\n";
    EXPECT_EQ(load(input).natom, 0);
    // A line shorter than six columns counts as if padded with blanks, so a bare "ATOM" is a
    // record too.
    EXPECT_EQ(load("ATOM\nHETATM\nATOM  \n").natom, 3);
}

TEST_F(Loader, fields_of_an_entry) {
    AtomTable table = load(kAtom + "\n");
    ASSERT_EQ(table.natom, 1);
    EXPECT_EQ(std::string(record_name(table, 0)), "ATOM  ");
    EXPECT_EQ(text(table.atom_name[0].data(), 4), " N  ");
    EXPECT_EQ(text(table.residue_name[0].data(), 3), "MET");
    EXPECT_EQ(table.chain[0], 'A');
    EXPECT_EQ(table.residue_number[0], 1);
    // Compared without a tolerance: the conversion must give the very value the compiler gives for
    // the same digits.
    EXPECT_EQ(table.x[0], 11.104);
    EXPECT_EQ(table.y[0], 6.134);
    EXPECT_EQ(table.z[0], -6.504);
    EXPECT_EQ(table.occupancy[0], 1.0);
    EXPECT_EQ(table.b_factor[0], 25.0);
}

TEST_F(Loader, a_bare_record_name_is_an_entry_of_blanks_and_zeros) {
    AtomTable table = load("ATOM\nHETATM");  // no final line feed
    ASSERT_EQ(table.natom, 2);
    EXPECT_EQ(text(table.atom_name[0].data(), 4), "    ");
    EXPECT_EQ(text(table.residue_name[0].data(), 3), "   ");
    EXPECT_EQ(table.chain[0], ' ');  // an ATOM keeps its blank chain
    EXPECT_EQ(table.chain[1], '9');  // a HETATM gets chain 9
    EXPECT_EQ(table.residue_number[1], 0);
    EXPECT_EQ(table.x[1], 0.0);
    EXPECT_EQ(table.b_factor[1], 0.0);
}

TEST_F(Loader, chain_nine_only_for_blank_hetatm_chains) {
    // Column 22 is blank here, which is what the chain rule acts on.
    std::string het = "HETATM    5 ZN    ZN   401       4.000  -2.000   0.500  0.50 45.00";
    AtomTable table = load(het + "\n" + with_column(het, 22, 'A') + "\n" +
                           with_column(het, 22, '9') + "\n" + with_column(het, 17, 'B') + "\n");
    // The fourth record is dropped for its 'B' in column 17, so three remain. In the table a blank
    // chain and a real chain 9 then look alike.
    ASSERT_EQ(table.natom, 3);
    EXPECT_EQ(std::string(table.chain.get(), 3), "9A9");
}

TEST_F(Loader, short_lines_crlf_insertion_codes_and_ignored_columns) {
    // The first cut ends just after z and the second just after the chain. Fields past a line's
    // end read as zero instead of failing.
    std::string cut54 = kAtom.substr(0, 54);
    std::string cut22 = kAtom.substr(0, 22);
    // Columns 12, 21 and 27 lie between the fields, so filling them must change neither the
    // residue name nor the number.
    std::string odd = with_column(with_column(with_column(kAtom, 12, 'X'), 21, 'Q'), 27, 'A');
    // After the 22-column cut the carriage return lands in column 23, inside the residue number,
    // so it must be removed before that field is converted.
    AtomTable table = load(cut54 + "\n" + cut22 + "\r\n" + kAtom + "\r\n" + odd + "\n");
    ASSERT_EQ(table.natom, 4);
    EXPECT_EQ(table.z[0], -6.504);
    EXPECT_EQ(table.occupancy[0], 0.0);
    EXPECT_EQ(table.b_factor[0], 0.0);
    EXPECT_EQ(table.chain[1], 'A');
    EXPECT_EQ(table.residue_number[1], 0);
    EXPECT_EQ(table.x[1], 0.0);
    EXPECT_EQ(table.b_factor[2], 25.0);  // the carriage return belongs to no field
    EXPECT_EQ(text(table.residue_name[3].data(), 3), "MET");
    EXPECT_EQ(table.residue_number[3], 1);
}

TEST_F(Loader, implied_point_and_odd_serials) {
    // The x field holds "   11104" with no point; its last three digits are taken as decimals,
    // giving 11.104. The negative serial is accepted, as is the blank one made below.
    std::string line = "ATOM     -3  N   MET A  -5       11104   6.134  -6.504  1.00 25.00";
    std::string blank_serial = line;
    blank_serial.replace(6, 5, "     ");
    AtomTable table = load(line + "\n" + blank_serial + "\n");
    ASSERT_EQ(table.natom, 2);
    EXPECT_EQ(table.residue_number[0], -5);
    EXPECT_EQ(table.x[0], 11.104);
}

// Numbers past 99,999 atoms and 9,999 residues, as tools write them.
TEST_F(Loader, hybrid36_and_asterisk_numbers) {
    // In the four-column field A000 follows 9999 and means 10000. The first letter has 26 values
    // and the other three places 36 each, so upper case spans 26 * 46656 = 1213056 numbers and
    // a000 starts at 1223056. Mixed case is an error, and asterisks pass only when they fill the
    // serial field.
    struct Case {
        const char* serial;
        const char* residue;
        int residue_number;  // 0: a failure is expected
        const char* failure;
    } cases[] = {
        {"A0000", "A000", 10000, ""},
        {"*****", "9999", 9999, ""},
        {"ZZZZZ", "ZZZZ", 10000 + 26 * 36 * 36 * 36 - 1, ""},
        {"a0000", "a000", 10000 + 26 * 36 * 36 * 36, ""},
        {"zzzzz", "zzzz", 10000 + 52 * 36 * 36 * 36 - 1, ""},
        {"A000a", "   1", 0, "serial number in columns 7-11 is not a number: 'A000a'"},
        {"A 000", "   1", 0, "serial number in columns 7-11 is not a number: 'A 000'"},
        {"**** ", "   1", 0, "serial number in columns 7-11 is not a number: '**** '"},
        {"    1", "****", 0, "residue number in columns 23-26 is not a number: '****'"},
        {"    1", "A00 ", 0, "residue number in columns 23-26 is not a number: 'A00 '"},
        {"    1", "aB00", 0, "residue number in columns 23-26 is not a number: 'aB00'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " " + c.residue);
        std::string line = kAtom;
        // Each replacement is exactly as wide as its field, 5 and 4 characters, so the later
        // columns stay in place.
        line.replace(6, 5, c.serial);
        line.replace(22, 4, c.residue);
        if (c.residue_number == 0) {
            EXPECT_EQ(load_failure(line + "\n"), std::string("line 1: the ") + c.failure);
            continue;
        }
        AtomTable table = load(line + "\n");
        ASSERT_EQ(table.natom, 1);
        EXPECT_EQ(table.residue_number[0], c.residue_number);
    }
}

TEST_F(Loader, a_field_that_is_not_a_number_ends_the_run) {
    std::string good = kAtom + "\n";
    EXPECT_EQ(load_failure(good + "REMARK\n" + with_column(kAtom, 60, '*') + "\n" + good),
              "line 3: the occupancy in columns 55-60 is not a number: '  1.0*'");
    EXPECT_EQ(load_failure(good + with_column(kAtom, 25, 'x') + "\n"),
              "line 2: the residue number in columns 23-26 is not a number: '  x1'");
    EXPECT_EQ(load_failure(with_column(kAtom, 40, '.') + "\n"),
              "line 1: the y coordinate in columns 39-46 is not a number: ' . 6.134'");
    // A dropped alternate position is converted too.
    EXPECT_EQ(load_failure(with_column(with_column(kAtom, 17, 'B'), 66, 'e') + "\n"),
              "line 1: the temperature factor in columns 61-66 is not a number: ' 25.0e'");
    // The first faulty record in the file is the one reported, whichever
    // field is at fault.
    EXPECT_EQ(load_failure(with_column(kAtom, 35, 'z') + "\n" + with_column(kAtom, 9, 'z') + "\n"),
              "line 1: the x coordinate in columns 31-38 is not a number: '  11z104'");
}

TEST_F(Loader, binary_bytes_long_lines_and_models) {
    // The explicit length 11 is needed because the text starts with a zero byte, which would
    // otherwise end it at once. The 3 MiB line after it has to be skipped whole.
    std::string input = std::string("\0\xff\x01garbage\n", 11) + std::string(3 << 20, 'x') + "\n" +
                        "MODEL        1\n" + kAtom + std::string(100000, ' ') + "\nENDMDL\n" +
                        "MODEL        2\n" + kAtom + "\nENDMDL\n";
    AtomTable table = load(input);
    // One atom comes from each model: the MODEL and ENDMDL lines neither separate the atoms nor
    // stop the loading.
    ASSERT_EQ(table.natom, 2);
    EXPECT_EQ(table.b_factor[0], 25.0);
    EXPECT_EQ(table.b_factor[1], 25.0);
    // A record longer than the read buffer is read by its first columns.
    EXPECT_EQ(load(kAtom + std::string(3 << 20, 'y') + "\n" + kAtom).natom, 2);
}

TEST_F(Loader, empty_input) {
    // Having no atoms is a valid result, not a failure, both for a file of zero bytes and for one
    // without atom records.
    EXPECT_EQ(load("").natom, 0);
    EXPECT_EQ(load("HEADER\nEND\n").natom, 0);
}

// The read buffer's size must not change what is loaded: lines that cross
// its end, and lines longer than it, read the same; and so do lines ended by
// carriage returns alone, as old Mac programs wrote them.
TEST_F(Loader, any_buffer_size_loads_the_same_table) {
    write_file(dir / "mixed.pdb", test_data("mixed.pdb"));
    std::string mac = test_data("mixed.pdb");
    // Swapping one byte for another keeps the length, so records sit at the same offsets in both
    // files and meet the buffer's end at the same places.
    std::replace(mac.begin(), mac.end(), '\n', '\r');
    write_file(dir / "mac.pdb", mac);
    auto load_with = [&](const std::string& name, size_t buffer_size) {
        int fd = ::open((dir / name).c_str(), O_RDONLY);
        AtomTable table = load_atoms(fd, name, buffer_size);
        ::close(fd);
        return table;
    };
    // The reference comes from the loader itself, so this test proves only that the sizes agree;
    // the tests above check the values.
    AtomTable whole = load_with("mixed.pdb", size_t{1} << 20);
    for (const char* name : {"mixed.pdb", "mac.pdb"}) {
        for (size_t buffer_size :
             {size_t{1}, size_t{128}, size_t{129}, size_t{160}, size_t{333}, size_t{1} << 20}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(buffer_size));
            AtomTable table = load_with(name, buffer_size);
            // Must stop here on a mismatch, since the loop below indexes both tables by the same
            // count.
            ASSERT_EQ(table.natom, whole.natom);
            for (int i = 0; i < table.natom; ++i) {
                EXPECT_EQ(table.hetatm[i], whole.hetatm[i]);
                EXPECT_EQ(table.chain[i], whole.chain[i]);
                EXPECT_EQ(table.residue_number[i], whole.residue_number[i]);
                EXPECT_EQ(table.z[i], whole.z[i]);
                EXPECT_EQ(table.b_factor[i], whole.b_factor[i]);
            }
        }
    }
}

namespace {

// A mapped file's lines are found many bytes at a time: lines of every
// length from 0 to past the reader's 128 bytes, across those blocks, with
// and without a carriage return, and a last line without its feed, read
// as a plain split gives them, in both passes.
TEST(MappedInput, lines_of_every_length_read_as_split) {
    TempDir dir;
    for (bool last_feed : {true, false}) {
        SCOPED_TRACE(last_feed);
        std::string text;
        std::vector<std::string> expected;
        for (size_t length = 0; length < 200; ++length) {
            // The letter changes with the length, so a line lost, repeated or joined to its
            // neighbour shows up in the comparison.
            std::string line(length, static_cast<char>('a' + length % 26));
            // The return replaces the last letter, so the visible text is one shorter. Length 129
            // is such a case: 128 letters and a return, which must come back as exactly 128
            // letters.
            if (length % 7 == 3) line.back() = '\r';
            text += line + "\n";
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The return is taken off before the cut to 128, the limit given to the reader below.
            expected.push_back(line.substr(0, 128));
        }
        text += "last";
        expected.push_back("last");
        if (last_feed) text += "\n";
        write_file(dir / "lines.txt", text);
        int fd = ::open((dir / "lines.txt").c_str(), O_RDONLY);
        LineReader reader = open_line_reader(open_input_bytes(fd, "lines.txt"), 128);
        // Without a mapping the test would pass through other code and prove nothing about mapped
        // files.
        ASSERT_TRUE(reader.mapped.data());
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::string> lines;
            for (std::string_view line; next_line(reader, line);) lines.emplace_back(line);
            EXPECT_EQ(lines, expected);
            // The second pass must start again from the first line and give the same list.
            rewind_lines(reader);
        }
        ::close(fd);
    }
}

// A mapped input cut short while it is read: the pages past its new end
// fault, and the run ends with a report instead of the fault's signal.
TEST(MappedInput, cut_while_read_ends_the_run_with_a_report) {
    TempDir dir;
    std::string records;
    // Well over 100,000 bytes, so the mapping covers many pages and the reads go on past the
    // first.
    for (int k = 0; k < 2000; ++k) records += kAtom + "\n";
    write_file(dir / "in.pdb", records);
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(errors[1], 2);
        clean_up_on_interrupts("talven");
        const int fd = ::open((dir / "in.pdb").c_str(), O_RDONLY);
        // Must come before the truncation, so that the input is opened at its full size and then
        // loses its pages.
        InputBytes input = open_input_bytes(fd, "in.pdb");
        (void)!::truncate((dir / "in.pdb").c_str(), 0);
        char block[4096];
        while (read_input_bytes(input, block, sizeof block) > 0) {
        }
        ::_exit(input.mapped ? 0 : 3);
    }
    ::close(errors[1]);
    std::string said;
    char block[512];
    // Ends only when every write end is closed, which is why the parent closes its own first.
    // Reading to the end before waiting also means the child can't block on a full pipe.
    for (ssize_t n; (n = ::read(errors[0], block, sizeof block)) > 0;) {
        said.append(block, static_cast<size_t>(n));
    }
    ::close(errors[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The other codes tell what went wrong: 0 means the mapped input was read to its end without a
    // report, 3 that it was not mapped.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(said, "talven: in.pdb: the file changed while it was being read\n");
}

}  // namespace
