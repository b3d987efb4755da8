// The columns of a BinaryCIF file: bytes and the encodings that made them
// from a column's values, decoded a stretch of values at a time, so that a
// column of any length costs a few small buffers and never its whole length.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One step of a column's encoding, with what its decoding needs. `type` is
// ByteArray's element type and the others' srcType: 1 Int8, 2 Int16,
// 3 Int32, 4 Uint8, 5 Uint16, 6 Uint32, 32 Float32, 33 Float64.
struct BcifEncoding {
    enum class Kind {
        byte_array,
        fixed_point,
        interval_quantization,
        run_length,
        delta,
        integer_packing,
        string_array
    };
    Kind kind = Kind::byte_array;
    int type = 0;
    double factor = 1;                  // FixedPoint
    double min = 0, max = 0;            // IntervalQuantization
    long long steps = 0;                // IntervalQuantization
    long long origin = 0;               // Delta
    long long source_size = 0;          // RunLength, IntegerPacking
    int byte_count = 0;                 // IntegerPacking
    bool is_unsigned = false;           // IntegerPacking
    std::string_view string_data;       // StringArray: the strings, joined
    std::vector<BcifEncoding> indices;  // StringArray: of the column's bytes
    std::string_view offset_bytes;      // StringArray
    std::vector<BcifEncoding> offsets;  // StringArray: of offset_bytes
};

// A column's bytes and its encodings in the order they were applied.
struct BcifData {
    std::string_view bytes;
    std::vector<BcifEncoding> encoding;
};

// How a column's values are told: numbers whose text is the shortest that
// reads back to them (as a double or a float), whole numbers, decimals
// (whole numbers scaled by 10^-decimals, told exactly), or strings.
enum class BcifValues { reals, singles, integers, decimals, strings };

struct BcifStage;

// Decodes one column, from its first value on.
struct BcifDecoder {
    std::string context;  // "the column _atom_site.Cartn_x", for reports
    std::string file;     // the file, for reports
    BcifValues values = BcifValues::integers;
    int decimals = 0;
    long long length = 0;                            // values in all
    long long given = 0;                             // values handed out so far
    std::vector<std::shared_ptr<BcifStage>> stages;  // the first decodes last
    std::vector<std::string_view> strings;           // for strings
};

// Prepares the decoding of `data`. A chain of encodings that BinaryCIF does
// not make (an unknown type, a step whose input is not what the next one
// gives, a string table that does not fit its text) ends the run with a
// report naming `file` and `context`.
BcifDecoder open_decoder(const BcifData& data, std::string_view file, std::string_view context);

// The next up to `count` values: numbers (string indices, -1 for none,
// for strings; the scaled whole numbers for decimals). Data that do not
// decode to `length` values end the run with a report. Returns how many.
size_t next_values(BcifDecoder& decoder, double* out, size_t count);

// Passes over the next `count` values, as next_values would read them.
void skip_values(BcifDecoder& decoder, long long count);

// A decimal's value of at most 15 digits as the double nearest to it (the
// scaled whole number over the power of ten) into `number`; false for any
// other value.
bool short_decimal_value(const BcifDecoder& decoder, double value, double& number);

// A value's text as an mmCIF file would write it: into `buffer` (at least
// kBcifNumberText bytes) for a number, else a view of the string table.
constexpr size_t kBcifNumberText = 40;
std::string_view value_text(const BcifDecoder& decoder, double value, char* buffer);
