// BinaryCIF files made by hand with msgpack, following the format's
// description: every column encoding, read to the table that the same rows
// give as mmCIF, and the faults a damaged file can have.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <msgpack.hpp>
#include <string>
#include <vector>

#include "load/loader.hpp"
#include "tests/test_support.hpp"

namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;
using Pack = std::function<void(Packer&)>;

// Packs any MessagePack string, so it serves for text values such as "ByteArray" as well as for
// map keys.
void key(Packer& p, const std::string& text) {
    p.pack(text);
}

// MessagePack puts the length before the bytes, so the header and the body must be given the same
// size. Binary data may hold zero bytes, which is why the length comes from the string and not
// from a terminator.
void bin(Packer& p, const std::string& bytes) {
    p.pack_bin(static_cast<uint32_t>(bytes.size()));
    p.pack_bin_body(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Copies each value's memory as it stands, so the element type chosen by the caller sets the width
// in the file: three int16_t values become six bytes. That type has to agree with the code given
// to byte_array.
template <class T>
std::string little_endian(const std::vector<T>& values) {
    std::string bytes;
    for (T value : values) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));  // the test machine is little-endian
        bytes.append(raw, sizeof(T));
    }
    return bytes;
}

// Encodings, each one map.
Pack byte_array(int type) {
    // The lambda copies its arguments, as it runs only when the file is packed, after this call
    // has returned. The count given to pack_map must equal the key and value pairs that follow;
    // otherwise the reader would take later items for part of this map.
    return [=](Packer& p) {
        p.pack_map(2);
        key(p, "kind");
        key(p, "ByteArray");
        key(p, "type");
        p.pack(type);
    };
}
// Decoding divides by the factor: 12345 with factor 1000 is 12.345. The source type 33 is the code
// that byte_array gets for columns of doubles.
Pack fixed_point(int factor) {
    return [=](Packer& p) {
        p.pack_map(3);
        key(p, "kind");
        key(p, "FixedPoint");
        key(p, "factor");
        p.pack(factor);
        key(p, "srcType");
        p.pack(33);
    };
}
// The steps count both ends, so the spacing is (max - min) / (steps - 1). From 0 to 10 in 11 steps
// that is 1, and the stored byte 5 reads as 5.0.
Pack interval_quantization(double min, double max, int steps) {
    return [=](Packer& p) {
        p.pack_map(5);
        key(p, "kind");
        key(p, "IntervalQuantization");
        key(p, "min");
        p.pack(min);
        key(p, "max");
        p.pack(max);
        key(p, "numSteps");
        p.pack(steps);
        key(p, "srcType");
        p.pack(33);
    };
}
// The size is the number of values after the runs are expanded, not the number of stored integers:
// the four integers 0, 2, 1, 1 expand to the three values 0, 0, 1.
Pack run_length(int size) {
    return [=](Packer& p) {
        p.pack_map(3);
        key(p, "kind");
        key(p, "RunLength");
        key(p, "srcType");
        p.pack(3);
        key(p, "srcSize");
        p.pack(size);
    };
}
// Each stored value is added to the one before it, the first to the origin. With origin 12345, the
// differences 0, 655, -14500 give 12345, 13000, -1500.
Pack delta(int origin) {
    return [=](Packer& p) {
        p.pack_map(3);
        key(p, "kind");
        key(p, "Delta");
        key(p, "origin");
        p.pack(origin);
        key(p, "srcType");
        p.pack(3);
    };
}
// A stored value at the limit of its width means that the next one is added to it. In signed bytes
// 127, 127, 46 is 300 and -128, -72 is -200. The size counts the values after unpacking, so six
// bytes can stand for three values.
Pack integer_packing(int bytes, bool is_unsigned, int size) {
    return [=](Packer& p) {
        p.pack_map(4);
        key(p, "kind");
        key(p, "IntegerPacking");
        key(p, "byteCount");
        p.pack(bytes);
        key(p, "isUnsigned");
        p.pack(is_unsigned);
        key(p, "srcSize");
        p.pack(size);
    };
}
// The list is in the order of encoding, so a reader undoes it from the last entry to the first.
// That is why byte_array closes every complete chain here: the bytes must become numbers before
// anything else can be undone.
Pack encodings(const std::vector<Pack>& list) {
    return [=](Packer& p) {
        p.pack_array(static_cast<uint32_t>(list.size()));
        for (const Pack& e : list) e(p);
    };
}
// The column's own data holds only indices; the distinct strings stand joined in one text, and the
// offsets mark where each begins and ends. Offsets 0, 4, 10 cut "ATOMHETATM" into "ATOM" and
// "HETATM", so index 1 means "HETATM". Indices and offsets each have an encoding chain of their
// own.
Pack string_array(const std::vector<Pack>& indices, const std::string& strings,
                  const std::vector<Pack>& offsets, const std::string& offset_bytes) {
    return [=](Packer& p) {
        p.pack_map(5);
        key(p, "kind");
        key(p, "StringArray");
        key(p, "dataEncoding");
        encodings(indices)(p);
        key(p, "stringData");
        p.pack(strings);
        key(p, "offsetEncoding");
        encodings(offsets)(p);
        key(p, "offsets");
        bin(p, offset_bytes);
    };
}

// The same two-key map serves for a column's values and for its mask.
Pack data(const std::string& bytes, const std::vector<Pack>& chain) {
    return [=](Packer& p) {
        p.pack_map(2);
        key(p, "data");
        bin(p, bytes);
        key(p, "encoding");
        encodings(chain)(p);
    };
}

struct Column {
    std::string name;
    Pack data;
    Pack mask;  // empty for none
};

Pack column(const Column& c) {
    return [=](Packer& p) {
        p.pack_map(3);
        key(p, "name");
        key(p, c.name);
        key(p, "data");
        c.data(p);
        key(p, "mask");
        // An empty std::function tests false, and calling one would throw, so a column without a
        // mask gets an explicit nil. The key is written in both cases, to keep the map at three
        // pairs.
        if (c.mask) {
            c.mask(p);
        } else {
            p.pack_nil();
        }
    };
}

struct Category {
    std::string name;
    // Written as given and not checked against the columns, so that a test can claim a row count
    // that the data does not bear out.
    int rows;
    std::vector<Column> columns;
};

// Packs the whole file in one pass, with a single data block. Each array count comes from the
// vector it announces, while the map counts are fixed and must change together with the keys below
// them.
std::string bcif_file(const std::vector<Category>& categories) {
    msgpack::sbuffer buffer;
    Packer p(buffer);
    p.pack_map(3);
    key(p, "encoder");
    key(p, "by hand");
    key(p, "version");
    key(p, "0.3.0");
    key(p, "dataBlocks");
    p.pack_array(1);
    p.pack_map(2);
    key(p, "header");
    key(p, "TEST");
    key(p, "categories");
    p.pack_array(static_cast<uint32_t>(categories.size()));
    for (const Category& c : categories) {
        p.pack_map(3);
        key(p, "name");
        key(p, c.name);
        key(p, "rowCount");
        p.pack(c.rows);
        key(p, "columns");
        p.pack_array(static_cast<uint32_t>(c.columns.size()));
        for (const Column& col : c.columns) column(col)(p);
    }
    // The packed bytes contain zeros, so the string is built with an explicit size.
    return std::string(buffer.data(), buffer.size());
}

// A string column whose indices are plain bytes.
Column strings(const std::string& name, const std::string& text, const std::vector<int8_t>& ends,
               const std::vector<int8_t>& indices) {
    // The ends are cumulative and the leading 0 is added here: ends 4 and 10 become offsets 0, 4,
    // 10. Being int8_t, they limit the joined text to 127 characters.
    std::vector<int32_t> offsets = {0};
    for (int8_t end : ends) offsets.push_back(end);
    return {name,
            data(little_endian(indices),
                 {string_array({byte_array(1)}, text, {byte_array(3)}, little_endian(offsets))}),
            {}};
}

// Three rows, each column in another encoding; the same rows as mmCIF.
std::vector<Column> atom_columns() {
    // The damaged-file test changes columns by position: 3 is label_asym_id, 7 is Cartn_x and 9 is
    // Cartn_z. A column added or moved before these shifts what that test damages.
    return {
        strings("group_PDB", "ATOMHETATM", {4, 10}, {0, 0, 1}),
        // Indices 0, 1, 2 as differences from 0.
        {"label_atom_id",
         data(little_endian(std::vector<int8_t>{0, 1, 1}),
              {string_array({delta(0), byte_array(1)}, "NCAO", {byte_array(4)},
                            little_endian(std::vector<uint8_t>{0, 1, 3, 4}))}),
         {}},
        // Indices 0, 0, 1 as the runs (0 twice, 1 once).
        {"label_comp_id",
         data(little_endian(std::vector<int32_t>{0, 2, 1, 1}),
              {string_array({run_length(3), byte_array(3)}, "GLYHOH", {byte_array(3)},
                            little_endian(std::vector<int32_t>{0, 3, 6}))}),
         {}},
        strings("label_asym_id", "AB", {1, 2}, {0, 0, 1}),
        strings("type_symbol", "NCO", {1, 2, 3}, {0, 1, 2}),
        // "A", then "." and "?" by the mask.
        {"label_alt_id",
         data(little_endian(std::vector<int8_t>{0, -1, -1}),
              {string_array({byte_array(1)}, "A", {byte_array(3)},
                            little_endian(std::vector<int32_t>{0, 1}))}),
         data(little_endian(std::vector<uint8_t>{0, 1, 2}), {byte_array(4)})},
        // 1, 300, -200 packed in single bytes: 127 and -128 go on.
        {"auth_seq_id",
         data(little_endian(std::vector<int8_t>{1, 127, 127, 46, -128, -72}),
              {integer_packing(1, false, 3), byte_array(1)}),
         {}},
        // 12.345, 13.000, -1.500: thousandths, as differences, packed.
        {"Cartn_x",
         data(little_endian(std::vector<int16_t>{0, 655, -14500}),
              {fixed_point(1000), delta(12345), integer_packing(2, false, 3), byte_array(2)}),
         {}},
        // 0, 5, 10 as steps of 1 from 0 to 10.
        {"Cartn_y",
         data(little_endian(std::vector<uint8_t>{0, 5, 10}),
              {interval_quantization(0, 10, 11), byte_array(4)}),
         {}},
        {"Cartn_z", data(little_endian(std::vector<double>{1.25, -2.5, 3}), {byte_array(33)}), {}},
        {"occupancy", data(little_endian(std::vector<float>{1, 0.5, 0.25}), {byte_array(32)}), {}},
        {"B_iso_or_equiv",
         data(little_endian(std::vector<int32_t>{2050, 1000, 3333}),
              {fixed_point(100), byte_array(3)}),
         {}},
        // Models 1, 1, 2 as runs in unsigned 16-bit values.
        {"pdbx_PDB_model_num",
         data(little_endian(std::vector<uint16_t>{1, 2, 2, 1}),
              {run_length(3), integer_packing(2, true, 4), byte_array(5)}),
         {}},
    };
}

// The values must stay equal to those of atom_columns, row for row. The second row's "." and the
// third row's "?" are what mask values 1 and 2 stand for in label_alt_id.
constexpr const char* kSameAsMmcif =
    "data_TEST\n"
    "loop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n_atom_site.label_comp_id\n"
    "_atom_site.label_asym_id\n_atom_site.type_symbol\n_atom_site.label_alt_id\n"
    "_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
    "_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n_atom_site.pdbx_PDB_model_num\n"
    "ATOM N GLY A N A 1 12.345 0 1.25 1 20.50 1\n"
    "ATOM CA GLY A C . 300 13.000 5 -2.5 0.5 10.00 1\n"
    "HETATM O HOH B O ? -200 -1.500 10 3 0.25 33.33 2\n";

class Bcif : public ::testing::Test {
  protected:
    TempDir dir;

    // Writes the bytes to a file and loads it as a run would, for mmCIF text too when a name
    // ending in .cif is given. One flag turns on the extra fields, the header and the alternate
    // positions together.
    LoadedStructure load(const std::string& bytes, bool extras,
                         const std::string& file = "t.bcif") {
        write_file(dir / file, bytes);
        int fd = ::open((dir / file).c_str(), O_RDONLY);
        LoadOptions options;
        options.extras = extras;
        options.header = extras;
        options.every_position = extras;
        options.parts = 1;
        // A failed load arrives here as an exception, so the descriptor is closed on both paths
        // and the failure is passed on for the test to examine.
        try {
            LoadedStructure loaded = load_structure(fd, file, options);
            ::close(fd);
            return loaded;
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
};

void expect_same_tables(const AtomTable& a, const AtomTable& b) {
    // A fatal assertion, as the loop indexes both tables by the first one's count. It leaves only
    // this function; the calling test goes on.
    ASSERT_EQ(a.natom, b.natom);
    for (int i = 0; i < a.natom; ++i) {
        EXPECT_EQ(a.hetatm[i], b.hetatm[i]) << i;
        EXPECT_EQ(a.atom_name[i], b.atom_name[i]) << i;
        EXPECT_EQ(a.residue_name[i], b.residue_name[i]) << i;
        EXPECT_EQ(a.chain[i], b.chain[i]) << i;
        EXPECT_EQ(a.residue_number[i], b.residue_number[i]) << i;
        // Coordinates are compared exactly, without a tolerance: a decoded value must be the same
        // double that the decimal text gives.
        EXPECT_EQ(a.x[i], b.x[i]) << i;
        EXPECT_EQ(a.y[i], b.y[i]) << i;
        EXPECT_EQ(a.z[i], b.z[i]) << i;
        EXPECT_EQ(a.occupancy[i], b.occupancy[i]) << i;
        EXPECT_EQ(a.b_factor[i], b.b_factor[i]) << i;
        // Only the first table's flag is looked at, so both must have been loaded with the same
        // setting.
        if (a.extras) {
            EXPECT_EQ(a.model[i], b.model[i]) << i;
            EXPECT_EQ(a.altloc[i], b.altloc[i]) << i;
            EXPECT_EQ(a.element[i], b.element[i]) << i;
        }
    }
}

TEST_F(Bcif, every_encoding_reads_as_the_same_rows_in_mmcif) {
    const std::string file = bcif_file({{"_atom_site", 3, atom_columns()}});
    for (bool extras : {false, true}) {
        LoadedStructure binary = load(file, extras);
        LoadedStructure text = load(kSameAsMmcif, extras, "t.cif");
        expect_same_tables(binary.table, text.table);
        EXPECT_EQ(binary.atom_records, 3);
        EXPECT_EQ(binary.models, text.models);
        EXPECT_EQ(binary.asym_names, text.asym_names);
    }
    // The checks below use literal values, since a mistake shared by both readers would pass the
    // comparison above. Binding the reference to a member of the returned temporary keeps the
    // whole structure alive to the end of the test.
    const AtomTable& table = load(file, true).table;
    ASSERT_EQ(table.natom, 3);
    EXPECT_EQ(table.residue_number[1], 300);
    EXPECT_EQ(table.residue_number[2], -200);
    EXPECT_EQ(table.x[0], 12.345);
    EXPECT_EQ(table.x[2], -1.5);
    EXPECT_EQ(table.y[1], 5.0);
    EXPECT_EQ(table.b_factor[2], 33.33);
    EXPECT_EQ(table.model[2], 2);
    EXPECT_EQ(std::string(record_name(table, 2)), "HETATM");
}

// length_a is stored as 41980 with factor 1000 and comes out as 41.980, with the three decimals
// the factor implies; length_b is a plain double and comes out as 41.98. The space group name
// contains blanks, so it is quoted in the text.
TEST_F(Bcif, header_categories_become_the_mmcif_text_the_copies_read) {
    Category cell{
        "_cell",
        1,
        {{"length_a",
          data(little_endian(std::vector<int32_t>{41980}), {fixed_point(1000), byte_array(3)}),
          {}},
         {"length_b", data(little_endian(std::vector<double>{41.98}), {byte_array(33)}), {}},
         {"length_c", data(little_endian(std::vector<double>{88.92}), {byte_array(33)}), {}},
         {"Z_PDB", data(little_endian(std::vector<int32_t>{8}), {byte_array(3)}), {}}}};
    Category symmetry{"_symmetry", 1, {strings("space_group_name_H-M", "P 43 21 2", {9}, {0})}};
    LoadedStructure loaded =
        load(bcif_file({cell, symmetry, {"_atom_site", 3, atom_columns()}}), true);
    // The cell gives no angles, and the record shows 90.00 for each. The 70 characters compared
    // end with the Z value.
    EXPECT_EQ(loaded.cryst1.substr(0, 70),
              "CRYST1   41.980   41.980   88.920  90.00  90.00  90.00 P 43 21 2     8");
    EXPECT_NE(loaded.header.find("_cell.length_a\n41.980\n_cell.length_b\n41.98\n"),
              std::string::npos)
        << loaded.header;
    EXPECT_NE(loaded.header.find("_symmetry.space_group_name_H-M\n'P 43 21 2'\n"),
              std::string::npos)
        << loaded.header;
}

TEST_F(Bcif, a_damaged_file_ends_the_run_naming_the_cause) {
    const std::string good = bcif_file({{"_atom_site", 3, atom_columns()}});
    std::vector<Column> unknown = atom_columns();
    // The bytes are left as they were; only the encoding's kind is unknown, so the report must
    // name both the kind and the column.
    unknown[7].data = data(little_endian(std::vector<int16_t>{0, 655, -14500}), {[](Packer& p) {
                               p.pack_map(1);
                               key(p, "kind");
                               key(p, "Zstd");
                           }});
    std::vector<Column> short_column = atom_columns();
    // Two values where the category still claims three rows.
    short_column[9].data = data(little_endian(std::vector<double>{1.25, -2.5}), {byte_array(33)});
    std::vector<Column> long_chain = atom_columns();
    long_chain[3] = strings("label_asym_id", "AB", {1, 2}, {0, 0, 1});
    // Ends 1 and 3 cut "AAB" into "A" and "AB", and the indices 0, 1, 0 put "AB" in row 2. The
    // label_asym_id names are all one character long, so the expected report also shows that the
    // auth_asym_id value is the one used.
    long_chain.push_back(strings("auth_asym_id", "AAB", {1, 3}, {0, 1, 0}));
    std::vector<Column> no_coordinates = atom_columns();
    // Takes out Cartn_z, leaving the other two coordinates in place.
    no_coordinates.erase(no_coordinates.begin() + 9);
    // Cutting 20 bytes off the end stops inside the last column's encoding map, so the MessagePack
    // data itself is incomplete. The other cases are well-formed MessagePack whose content is at
    // fault.
    struct Case {
        std::string bytes;
        const char* cause;
    } cases[] = {
        {good.substr(0, good.size() - 20),
         "not valid BinaryCIF: the file ends inside its MessagePack data (cut short?)"},
        {bcif_file({{"_atom_site", 3, unknown}}),
         "not valid BinaryCIF: the column _atom_site.Cartn_x's encoding is of the unknown kind "
         "'Zstd' (BinaryCIF has ByteArray, FixedPoint, IntervalQuantization, RunLength, Delta, "
         "IntegerPacking and StringArray)"},
        {bcif_file({{"_atom_site", 3, short_column}}),
         "not valid BinaryCIF: the column _atom_site.Cartn_z holds 2 values for its category's 3 "
         "rows"},
        {bcif_file({{"_atom_site", 3, long_chain}}),
         "row 2: the chain identifier is longer than the PDB format allows (1 character): 'AB'"},
        {bcif_file({{"_atom_site", 3, no_coordinates}}),
         "the atom records (_atom_site) have no _atom_site.Cartn_z item"},
        {bcif_file({{"_entity", 0, {}}}), "no atom records (_atom_site) in this BinaryCIF file"},
        {bcif_file({{"_atom_site", 1 << 30, atom_columns()}}),
         "not valid BinaryCIF: the category _atom_site claims 1073741824 rows in a file of"},
    };
    for (const Case& c : cases) {
        std::string cause = failure_cause([&] { load(c.bytes, false); }, "t.bcif");
        // Only the beginning is compared, up to the length of the expected text: the last case's
        // report goes on with the file's size, which would change with any edit to the columns.
        EXPECT_EQ(cause.substr(0, std::strlen(c.cause)), c.cause);
    }
}

}  // namespace
