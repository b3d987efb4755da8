#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/fail.hpp"
#include "cif/atom_rows.hpp"
#include "cif/mmcif_writer.hpp"
#include "cif/tokens.hpp"
#include "coords/operator.hpp"
#include "coords/segments.hpp"
#include "pdb/classic_lines.hpp"
#include "pdb/viewer_lines.hpp"
#include "tests/test_support.hpp"

namespace {

struct Entry {
    const char* record;
    const char* atom_name;
    const char* residue_name;
    char chain;
    int residue_number;
    double x, y, z, occupancy, b_factor;
};

AtomTable make_table(const std::vector<Entry>& entries) {
    AtomTable table = create_table(static_cast<int>(entries.size()), "test");
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        table.hetatm[i] = e.record[0] == 'H';
        std::memcpy(table.atom_name[i].data(), e.atom_name, 4);
        std::memcpy(table.residue_name[i].data(), e.residue_name, 3);
        table.chain[i] = e.chain;
        table.residue_number[i] = e.residue_number;
        table.x[i] = e.x;
        table.y[i] = e.y;
        table.z[i] = e.z;
        table.occupancy[i] = e.occupancy;
        table.b_factor[i] = e.b_factor;
    }
    return table;
}

// Written line by line on this thread.
std::string copy_of(const AtomTable& table, int& nseg, const Motion& motion = {}) {
    OutputBuffer out = open_output_buffer(-1, "memory", 0, 4096);
    out.parts = 1;
    write_copy(out, table, nseg, motion);
    return out.memory;
}

// Example 1 of the record layout: two chains, a water in chain B, a zinc
// ion whose blank chain the loader turned into 9.
const std::vector<Entry> kExample1 = {
    {"ATOM  ", " N  ", "MET", 'A', 1, 11.104, 6.134, -6.504, 1.00, 25.00},
    {"ATOM  ", " CA ", "MET", 'A', 1, 11.639, 6.071, -5.147, 1.00, 24.50},
    {"ATOM  ", " CA ", "GLY", 'B', 5, 8.000, 2.500, 1.250, 1.00, 20.00},
    {"HETATM", " O  ", "HOH", 'B', 301, -1.500, 2.000, 3.000, 1.00, 30.00},
    {"HETATM", "ZN  ", " ZN", '9', 401, 4.000, -2.000, 0.500, 0.50, 45.00},
};

Entry atom(char cid, int ires = 1) {
    return {"ATOM  ", " CA ", "GLY", cid, ires, 1, 2, 3, 1, 10};
}

// The values of one loop row as the fast reader reads `text`, which it
// must read to its end; a null as "".
std::vector<std::string> loop_values(const std::string& text) {
    LoopScan scan;
    scan.p = text.data();
    scan.end = text.data() + text.size();
    scan.at_end = true;
    std::vector<std::string> values;
    LoopToken token;
    while (next_loop_value(scan, token) == LoopStep::value) {
        RowValue value = value_of_token(std::string_view(token.begin, token.size), token.line);
        values.push_back(value.null ? "" : std::string(value.text));
    }
    EXPECT_EQ(scan.p, scan.end);
    return values;
}

}  // namespace

TEST(write_copy, example_one_byte_for_byte) {
    AtomTable table = make_table(kExample1);
    int nseg = 1;
    EXPECT_EQ(copy_of(table, nseg),
              "ATOM      1  N   MET A   1      11.104   6.134  -6.504  1.00 25.00      A1  \n"
              "ATOM      2  CA  MET A   1      11.639   6.071  -5.147  1.00 24.50      A1  \n"
              "TER       3      MET A   1\n"
              "ATOM      4  CA  GLY B   5       8.000   2.500   1.250  1.00 20.00      B2  \n"
              "HETATM    5  O   HOH B 301      -1.500   2.000   3.000  1.00 30.00      B2  \n"
              "TER       6      HOH B 301\n"
              "HETATM    7 ZN    ZN 9 401       4.000  -2.000   0.500  0.50 45.00      93  \n"
              "TER       8       ZN 9 401\n");
    EXPECT_EQ(nseg, 4);
}

TEST(write_copy, segments_follow_chain_changes_only) {
    struct Case {
        std::vector<Entry> entries;
        std::string labels;  // columns 73-76 of atom lines, "TER" for TER lines
        int nseg_after;
    };
    const Case cases[] = {
        {{atom('A')}, "A1  |TER|", 2},
        {{atom('A'), atom('B'), atom('A')}, "A1  |TER|B2  |TER|A3  |TER|", 4},
        {{atom('A', 5), atom('A', 1), atom('A', 1)}, "A1  |A1  |A1  |TER|", 2},
        {{atom('a'), atom('A')}, "a1  |TER|A2  |TER|", 3},
        {{atom(' '), atom('9')}, " 1  |TER|92  |TER|", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels);
        AtomTable table = make_table(c.entries);
        int nseg = 1;
        std::string text = copy_of(table, nseg);
        std::string labels;
        int serial = 0;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            EXPECT_EQ(std::stoi(line.substr(6, 5)), ++serial);
            if (line.compare(0, 3, "TER") == 0) {
                EXPECT_EQ(line.size(), 26u);
                labels += "TER|";
            } else {
                EXPECT_EQ(line.size(), 76u);
                labels += line.substr(72, 4) + "|";
            }
            at = end + 1;
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(nseg, c.nseg_after);
    }
}

TEST(write_copy, counters_past_their_columns) {
    AtomTable table = make_table({atom('A'), atom('B')});
    int nseg = 999;
    std::string text = copy_of(table, nseg);
    EXPECT_EQ(text.substr(72, 4), "A999");
    EXPECT_EQ(text.substr(77 + 27 + 72, 4), "B***");
    EXPECT_EQ(nseg, 1001);

    std::vector<Entry> many(100001, atom('A'));
    AtomTable big = make_table(many);
    nseg = 1;
    std::string lines = copy_of(big, nseg);
    EXPECT_EQ(lines.substr(99998 * 77, 11), "ATOM  99999");
    EXPECT_EQ(lines.substr(99999 * 77, 11), "ATOM  *****");
    EXPECT_EQ(lines.substr(100001 * 77, 11), "TER   *****");
}

TEST(write_copy, overflowing_numbers_become_asterisks) {
    AtomTable table = make_table(
        {{"HETATM", "C1  ", "LIG", 'L', -1000, 10000.0, -1000.0, -0.0002, 1000.0, -100.0}});
    int nseg = 1;
    EXPECT_EQ(copy_of(table, nseg),
              "HETATM    1 C1   LIG L****    ****************  -0.000************      L1  \n"
              "TER       2      LIG L****\n");
}

TEST(write_copy, empty_table_writes_nothing_and_counts_one_segment) {
    AtomTable table = make_table({});
    int nseg = 1;
    EXPECT_EQ(copy_of(table, nseg), "");
    EXPECT_EQ(nseg, 2);
}

// A copy formatted on several threads is the copy written line by line,
// whatever the threads and wherever the chunks split: inside a chain, at a
// chain change, after the copies before it, over a longer file, into
// memory, as read or moved. The larger table is written in ranges at
// offsets of the file, the smaller through the pipeline.
TEST(write_copy, parts_give_the_bytes_of_one_thread) {
    // Chains of 1 to 4 entries, so that chunk boundaries fall at changes
    // and inside chains; the counters pass 99999 and 999 past the first copies.
    const char chains[] = "AABBBCDDDDEFFG";
    for (int natom : {30000, 140000}) {
        SCOPED_TRACE(natom);
        std::vector<Entry> entries;
        for (int n = 0; n < natom; ++n) {
            entries.push_back(atom(chains[(n / 3) % 14], n % 10000));
            entries.back().x = n * 0.001 - 7.0;
        }
        AtomTable table = make_table(entries);
        Operator turn;
        turn.rot[0][1] = -1.0;
        turn.rot[1][0] = 1.0;
        turn.rot[2][2] = 1.0;
        turn.trn[2] = 15.25;
        const Motion motions[] = {{}, {&turn, true}, {&turn, false}};
        int nseg = 1;
        std::string expected;
        for (const Motion& motion : motions) expected += copy_of(table, nseg, motion);
        const int nseg_after = nseg;

        TempDir dir;
        for (int parts : {2, 3, 7}) {
            SCOPED_TRACE(parts);
            std::string path = dir / ("out" + std::to_string(parts));
            write_file(path, std::string(expected.size() + 100, 'x'));  // cut behind the copies
            int fd = ::open(path.c_str(), O_RDWR);
            OutputBuffer out = open_output_buffer(fd, path, 0, 4096);
            OutputBuffer memory = open_output_buffer(-1, "memory", 0, 4096);
            out.parts = memory.parts = parts;
            int written_nseg = 1;
            int memory_nseg = 1;
            for (const Motion& motion : motions) {
                write_copy(out, table, written_nseg, motion);
                write_copy(memory, table, memory_nseg, motion);
            }
            finish_output(out);
            EXPECT_EQ(written_nseg, nseg_after);
            EXPECT_EQ(memory_nseg, nseg_after);
            EXPECT_TRUE(read_file(path) == expected);
            EXPECT_TRUE(memory.memory == expected);
        }
    }
}

// A write refused in the middle of a copy ends the run with its report once
// the formatting threads are done; nothing hangs.
TEST(write_copy, refused_write_of_a_copy_in_parts) {
    std::vector<Entry> entries;
    for (int n = 0; n < 20000; ++n) entries.push_back(atom(n < 9000 ? 'A' : 'B', n));
    AtomTable table = make_table(entries);
    int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    OutputBuffer out = open_output_buffer(fd, "/dev/full", 0, 4096);
    out.parts = 3;
    int nseg = 1;
    try {
        write_copy(out, table, nseg);
        ADD_FAILURE() << "the write was not refused";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.file, "/dev/full");
        EXPECT_EQ(failure.cause, "cannot write: No space left on device");
    }
    ::close(fd);
}

// The viewer's lines in parts are the viewer's lines in order, numbering
// carried in and out of the range.
TEST(write_entries_for_viewer, parts_give_the_bytes_of_one_thread) {
    const char chains[] = "AABBBCDDDDEFFG";
    const int natom = 20000;
    AtomTable table = create_table(natom, "test", true);
    for (int n = 0; n < natom; ++n) {
        size_t i = static_cast<size_t>(n);
        table.hetatm[i] = n % 7 == 0;
        std::memcpy(table.atom_name[i].data(), " CA ", 4);
        std::memcpy(table.residue_name[i].data(), "GLY", 3);
        table.chain[i] = chains[(n / 3) % 14];
        table.residue_number[i] = n;  // past 9999: hybrid-36
        table.icode[i] = n % 5 ? ' ' : 'A';
        table.chain_tail[i] = {' ', ' ', ' '};
        table.residue_name_tail[i] = {n % 13 ? ' ' : '3', ' '};
        table.model[i] = 0;
        table.asym[i] = 0;
        table.altloc[i] = ' ';
        std::memcpy(table.element[i].data(), " C", 2);
        std::memcpy(table.charge[i].data(), n % 11 ? "  " : "1+", 2);
        table.x[i] = n * 0.01;
        table.y[i] = -n * 0.02;
        table.z[i] = 1.5;
        table.occupancy[i] = 1;
        table.b_factor[i] = 20;
    }
    auto write = [&](OutputBuffer& out) {
        LineNumbers numbering;
        numbering.nser = 99990;  // as after earlier copies
        numbering.nseg = 990;
        write_entries_for_viewer(out, table, 5, natom - 3, numbering);
        write_entries_for_viewer(out, table, 0, natom, numbering);
        return numbering;
    };
    OutputBuffer memory = open_output_buffer(-1, "memory", 0, 4096);
    memory.parts = 1;
    LineNumbers expected = write(memory);
    flush_output(memory);

    TempDir dir;
    for (int parts : {2, 3}) {
        SCOPED_TRACE(parts);
        std::string path = dir / ("out" + std::to_string(parts));
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
        OutputBuffer out = open_output_buffer(fd, path, 0, 4096);
        out.parts = parts;
        LineNumbers numbering = write(out);
        finish_output(out);
        EXPECT_EQ(numbering.nser, expected.nser);
        EXPECT_EQ(numbering.nseg, expected.nseg);
        EXPECT_TRUE(read_file(path) == memory.memory);
    }
}

// The segment rule over a selection: a segment ends where the next selected
// entry is of another chain, or where none follows; entries left out
// between two of the same chain do not end it. Walked whole and in pieces.
TEST(walk_segments, segment_ends_over_a_selection) {
    struct Case {
        const char* chains;
        const char* selected;  // chains the copy holds; empty: all
        std::vector<size_t> entries;
        std::vector<size_t> ends;
    };
    const Case cases[] = {
        {"AABBA9", "", {0, 1, 2, 3, 4, 5}, {1, 3, 4, 5}},
        {"AABBA9", "A", {0, 1, 4}, {4}},
        {"ABAB", "AB", {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"ABBA", "A", {0, 3}, {3}},
        {"BBAAB", "A9", {2, 3}, {3}},
        {"AB", "C", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chains) + " selecting '" + c.selected + "'");
        std::vector<Entry> entries;
        for (const char* chain = c.chains; *chain; ++chain) entries.push_back(atom(*chain));
        AtomTable table = make_table(entries);
        EntrySelection selection;
        for (const char* chain = c.selected; *chain; ++chain) {
            selection.keys.resize(256);
            selection.keys[static_cast<unsigned char>(*chain)] = 1;
        }
        const size_t last = entries.size();
        for (size_t piece : {last, size_t{1}, size_t{2}}) {
            SCOPED_TRACE(piece);
            std::vector<size_t> walked;
            std::vector<size_t> ends;
            for (size_t begin = 0; begin < last; begin += piece) {
                walk_segments(
                    table, selection, begin, std::min(last, begin + piece), last,
                    [&](size_t i) { walked.push_back(i); }, [&](size_t i) { ends.push_back(i); });
            }
            EXPECT_EQ(walked, c.entries);
            EXPECT_EQ(ends, c.ends);
        }
    }
}

// Every text, written as a CIF value between two others, reads back as
// itself (by the loop reader, which reads as gemmi's grammar does): plain
// where it can, else in the quote that can hold it (a quote that a blank or
// '#' follows closes a quoted value), else as a text field.
TEST(cif_value, every_text_reads_back_as_itself) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"CA", "CA"},
        {"O5'", "O5'"},
        {"a#b", "a#b"},
        {"a b", "'a b'"},
        {"a' b", "\"a' b\""},
        {"'#", "\"'#\""},
        {"\"#", "'\"#'"},
        {"'#'", "\"'#'\""},
        {"'a'", "\"'a'\""},
        {"'\"", "''\"'"},
        {"'\" a", "''\" a'"},
        {"x\" '", "\n;x\" '\n;\n"},
        {"'#\"#", "\n;'#\"#\n;\n"},
        {"\" '\"", "'\" '\"'"},
        {"a\tb", "'a\tb'"},
        {".", "'.'"},
        {"?", "'?'"},
        {"#", "'#'"},
        {"_x", "'_x'"},
        {"$x", "'$x'"},
        {";x", "';x'"},
        {"[x", "'[x'"},
        {"data_x", "'data_x'"},
        {"LOOP_", "'LOOP_'"},
        {"global_", "'global_'"},
        {"d\xc3\xa9", "'d\xc3\xa9'"},
        {"", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string written = cif_value(c.text);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(loop_values("first " + written + " last\n"),
                  (std::vector<std::string>{"first", c.text, "last"}));
    }
}

// The longest row: numbers of 24 characters, whole numbers at their
// widest, names that only text fields hold. It fits its room, and reads
// back as the 21 values of the loop.
TEST(put_atom_site_row, the_longest_row_fits_and_reads_back) {
    AtomTable table = create_table(1, "test", true);
    table.hetatm[0] = 1;
    std::memcpy(table.atom_name[0].data(), "x\" '", 4);
    std::memcpy(table.residue_name[0].data(), "ab\"", 3);
    table.residue_name_tail[0] = {' ', '\''};
    table.chain[0] = 'c';
    table.chain_tail[0] = {'"', ' ', '\''};
    table.icode[0] = '\'';
    table.element[0] = {'\'', 'A'};
    table.charge[0] = {'2', '-'};
    table.residue_number[0] = INT_MIN;
    const double number = -1.2345678901234567e300;
    table.occupancy[0] = table.b_factor[0] = number;
    std::vector<char> row(4 * kLongestAtomSiteRow, 'z');
    const size_t length =
        put_atom_site_row(row.data(), table, 0, number, number, number, number, LLONG_MIN,
                          "d\" 'efghijklmnop-2147483647", "c\" 'abcdefghij'", INT_MIN);
    EXPECT_LE(length, kLongestAtomSiteRow);
    EXPECT_GT(length, kLongestAtomSiteRow - 8);  // the bound is tight
    const std::string text(row.data(), length);
    const std::vector<std::string> values = loop_values(text);
    ASSERT_EQ(values.size(), 21u) << text;
    EXPECT_EQ(values[3], "x\" '");
    EXPECT_EQ(values[5], "ab\" '");
    EXPECT_EQ(values[6], "d\" 'efghijklmnop-2147483647");
    EXPECT_EQ(values[9], "'");
    EXPECT_EQ(values[10], "-1.2345678901234567e+300");
    EXPECT_EQ(values[15], "-2");
    EXPECT_EQ(values[16], "-2147483648");
    EXPECT_EQ(values[18], "c\" 'abcdefghij'");
    EXPECT_EQ(values[20], "-2147483648");
}

namespace {

// A row of entry 0 of `table` at (x, x, x), read back as its values.
std::vector<std::string> row_values(const AtomTable& table, double x, double b) {
    std::vector<char> row(kLongestAtomSiteRow, 'z');
    const size_t length = put_atom_site_row(row.data(), table, 0, x, x, x, b, 7, "A1", "A", 1);
    return loop_values(std::string(row.data(), length));
}

AtomTable one_entry_table() {
    AtomTable table = create_table(1, "test", true);
    table.hetatm[0] = 0;
    std::memcpy(table.atom_name[0].data(), " CA ", 4);
    std::memcpy(table.residue_name[0].data(), "GLY", 3);
    table.residue_name_tail[0] = {' ', ' '};
    table.chain[0] = 'A';
    table.chain_tail[0] = {' ', ' ', ' '};
    table.icode[0] = ' ';
    table.element[0] = {' ', 'C'};
    table.charge[0] = {' ', ' '};
    table.residue_number[0] = 1;
    table.occupancy[0] = table.b_factor[0] = 1.0;
    return table;
}

}  // namespace

// Numbers are rounded on their exact binary value, as to_chars rounds them,
// near a half, a power of ten and the columns' edges too.
TEST(put_atom_site_row, numbers_round_on_their_exact_value) {
    AtomTable table = one_entry_table();
    for (double value : {0.0,       -0.0,      1.2345,    -1.2345,   0.0005,   0.0015, 2.675,
                         9999.9994, 9999.9996, -999.9994, -999.9996, 123.4565, 1e-7,   -1e-7,
                         99.995,    -99.995,   1073741.8, 5e5,       -0.004,   0.125,  1234.5}) {
        SCOPED_TRACE(value);
        table.b_factor[0] = value;
        const std::vector<std::string> values = row_values(table, value, value);
        ASSERT_EQ(values.size(), 21u);
        char text[64];
        const auto three =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
        EXPECT_EQ(values[10], std::string(text, three.ptr));
        EXPECT_EQ(values[12], std::string(text, three.ptr));
        const auto two =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
        EXPECT_EQ(values[13], std::string(text, two.ptr));
        EXPECT_EQ(values[14], std::string(text, two.ptr));
    }
}

// Names are written bare where every reader takes them so, else quoted:
// the same value read back either way.
TEST(put_atom_site_row, names_are_bare_only_where_they_read_back) {
    struct Case {
        const char* atom;   // four columns
        const char* shown;  // as the row writes it
    };
    const Case cases[] = {
        {" CA ", "CA"},   {"O5' ", "O5'"},  {"CA  ", "CA"},   {"   N", "N"},
        {"    ", "?"},    {" .  ", "'.'"},  {" ?  ", "'?'"},  {"A B ", "'A B'"},
        {"_X  ", "'_X'"}, {"'X  ", "''X'"}, {"data", "data"}, {"loop", "loop"},
        {"D1  ", "D1"},   {"#1  ", "'#1'"}, {"[1  ", "'[1'"}, {"A\tB ", "'A\tB'"},
        {"\tA  ", "A"},   {"$A  ", "'$A'"}, {";A  ", "';A'"}, {"..  ", ".."},
    };
    AtomTable table = one_entry_table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atom);
        std::memcpy(table.atom_name[0].data(), c.atom, 4);
        std::vector<char> row(kLongestAtomSiteRow, 'z');
        const size_t length =
            put_atom_site_row(row.data(), table, 0, 1.0, 2.0, 3.0, 1.0, 7, "A1", "A", 1);
        const std::string text(row.data(), length);
        EXPECT_NE(text.find(std::string(" ") + c.shown + " . GLY"), std::string::npos) << text;
        const std::vector<std::string> values = loop_values(text);
        ASSERT_EQ(values.size(), 21u) << text;
        EXPECT_EQ(values[3], values[19]);
    }
}

// Whole numbers as to_chars writes them, at the edges of four and eight
// digits too.
TEST(put_atom_site_row, whole_numbers_as_written) {
    AtomTable table = one_entry_table();
    for (long long id : {0LL, 7LL, 9999LL, 10000LL, 10001LL, 12345678LL, 99999999LL, 100000000LL,
                         -1LL, -10000LL, LLONG_MAX, 20000LL, 1000000LL}) {
        SCOPED_TRACE(id);
        const int number =
            static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, id)));
        table.residue_number[0] = number;
        std::vector<char> row(kLongestAtomSiteRow, 'z');
        const size_t length =
            put_atom_site_row(row.data(), table, 0, 1.0, 2.0, 3.0, 1.0, id, "A1", "A", number);
        const std::vector<std::string> values = loop_values(std::string(row.data(), length));
        ASSERT_EQ(values.size(), 21u);
        EXPECT_EQ(values[1], std::to_string(id));
        EXPECT_EQ(values[16], std::to_string(number));
        EXPECT_EQ(values[20], std::to_string(number));
    }
}
