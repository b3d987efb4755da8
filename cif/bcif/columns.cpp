// Each encoding step is a stage that decodes a stretch of values from the
// stage after it (the last reads the bytes); values travel as doubles,
// which hold every 32-bit whole number exactly.
#include "cif/bcif/columns.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/decimal.hpp"
#include "base/fail.hpp"

// Decodes one BinaryCIF column at a time into doubles, and turns those into text or numbers on
// request. open_decoder checks the encoding chain and builds one stage per step, worked out from
// the bytes upward; next_values then pulls from stage 0, and each stage pulls what it needs from
// the one after it. skip_values moves forward through the same stages without giving values. Both
// advance the counts kept in the stages and the decoder, so a column is read forward only, in
// pieces of whatever size. Malformed data end the run through fail_column, some of them only when
// the values concerned are reached.
constexpr size_t kStretch = 1024;

// The state of one step between calls. It must outlive a call because a run, a sum or a half-used
// stretch of input can go on into the next one. Most fields serve only the kind named above them.
struct BcifStage {
    BcifEncoding encoding;
    long long length = 0;    // values it gives
    // Never passes `length`, since pull cuts each request to what is left. For a byte array it is
    // also the read position: `produced * width` bytes are used.
    long long produced = 0;  // values given so far
    // What the stage after it gave and this one has not used yet.
    std::vector<double> input;
    // Equal to input.size() when the input is used up, which is also the state at the start.
    size_t input_used = 0;
    // ByteArray
    std::string_view bytes;
    int width = 1;
    // RunLength: the run being given.
    double run_value = 0;
    // Can outlast a call: a run of 3000 asked for 1024 at a time leaves 1976 here after the first
    // call.
    long long run_left = 0;
    // Delta: the value before.
    double last = 0;
    // IntegerPacking: the values need no unpacking.
    bool unpacked = false;
};

namespace {

using Kind = BcifEncoding::Kind;

[[noreturn]] void fail_column(const BcifDecoder& decoder, std::string_view cause) {
    fail_run(decoder.file, "not valid BinaryCIF: " + decoder.context + ": " + std::string(cause));
}

// Bytes per element of a type code. 0 marks an unknown code, which add_stages refuses, so the
// later code can rely on a width above 0.
int width_of(int type) {
    switch (type) {
        case 1:
        case 4:
            return 1;
        case 2:
        case 5:
            return 2;
        case 3:
        case 6:
        case 32:
            return 4;
        case 33:
            return 8;
        default:
            return 0;
    }
}

bool is_float_type(int type) {
    return type == 32 || type == 33;
}

// A number stored in an array of `type`, as a typed array holds it: whole,
// wrapped to the type's width; an integer type not named is Int32.
double as_integer_type(double value, int type) {
    // NaN and values beyond the 64-bit range become 0, because casting them to an integer would be
    // undefined.
    int64_t whole = value >= -9.2e18 && value <= 9.2e18 ? static_cast<int64_t>(value) : 0;
    // Only the low 32 bits are kept; the cases below cut them to the type's width. So 300 as type
    // 4 becomes 44, and 200 as type 1 becomes -56.
    const uint32_t bits = static_cast<uint32_t>(static_cast<uint64_t>(whole));
    switch (type) {
        case 1:
            return static_cast<int8_t>(bits);
        case 2:
            return static_cast<int16_t>(bits);
        case 4:
            return static_cast<uint8_t>(bits);
        case 5:
            return static_cast<uint16_t>(bits);
        case 6:
            return bits;
        default:
            return static_cast<int32_t>(bits);
    }
}

// Type 32 rounds through float, so the double holds exactly what a 32-bit float would; other types
// pass unchanged.
double as_float_type(double value, int type) {
    return type == 32 ? static_cast<double>(static_cast<float>(value)) : value;
}

// Builds the value byte by byte with shifts, so the result depends on neither the machine's byte
// order nor the alignment of `p`. The bytes 2C 01 read as int16_t give 300.
template <class T>
T little_endian(const char* p) {
    using Bits = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t,
                           std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    Bits bits = 0;
    for (size_t k = 0; k < sizeof(T); ++k) {
        // The inner cast to Bits comes before the shift: an 8-byte value shifts by up to 56, which
        // a plain int could not take.
        bits |= static_cast<Bits>(static_cast<Bits>(static_cast<unsigned char>(p[k])) << (8 * k));
    }
    return std::bit_cast<T>(bits);
}

// Reads from the position that `produced` gives but does not move it; pull does so afterwards. The
// caller has already cut `count` to the elements left.
void read_elements(const BcifStage& stage, double* out, size_t count) {
    const char* p = stage.bytes.data() + stage.produced * stage.width;
    switch (stage.encoding.type) {
        case 1:
            for (size_t k = 0; k < count; ++k) out[k] = little_endian<int8_t>(p + k);
            break;
        case 2:
            for (size_t k = 0; k < count; ++k) out[k] = little_endian<int16_t>(p + 2 * k);
            break;
        case 3:
            for (size_t k = 0; k < count; ++k) out[k] = little_endian<int32_t>(p + 4 * k);
            break;
        case 4:
            for (size_t k = 0; k < count; ++k) out[k] = little_endian<uint8_t>(p + k);
            break;
        case 5:
            for (size_t k = 0; k < count; ++k) out[k] = little_endian<uint16_t>(p + 2 * k);
            break;
        case 6:
            for (size_t k = 0; k < count; ++k) out[k] = little_endian<uint32_t>(p + 4 * k);
            break;
        case 32:
            for (size_t k = 0; k < count; ++k) out[k] = little_endian<float>(p + 4 * k);
            break;
        // Only type 33 gets here, as add_stages has refused the codes that width_of does not know.
        default:
            for (size_t k = 0; k < count; ++k) out[k] = little_endian<double>(p + 8 * k);
            break;
    }
}

// Declared ahead because pull and refill call each other, by way of run_length and
// integer_packing.
size_t pull(BcifDecoder& decoder, size_t s, double* out, size_t count);

// Refills the input of stage `s` from the stage after it; false at its end.
[[gnu::noinline]] bool refill(BcifDecoder& decoder, size_t s) {
    BcifStage& stage = *decoder.stages[s];
    // Grown to a full stretch so that pull has room to write, then cut to what it gave. The old
    // contents are overwritten, so this may run only once they are all used.
    stage.input.resize(kStretch);
    stage.input.resize(pull(decoder, s + 1, stage.input.data(), kStretch));
    stage.input_used = 0;
    return !stage.input.empty();
}

// The next value of the stage after `s`, or false at its end.
inline bool next_input(BcifDecoder& decoder, size_t s, double& value) {
    BcifStage& stage = *decoder.stages[s];
    if (stage.input_used == stage.input.size() && !refill(decoder, s)) return false;
    value = stage.input[stage.input_used++];
    return true;
}

// Whether the stage after `s` has values left that `s` did not use.
bool input_left(BcifDecoder& decoder, size_t s) {
    BcifStage& stage = *decoder.stages[s];
    if (stage.input_used < stage.input.size()) return true;
    // Stages that pull straight into the output keep no input of their own, so for them this count
    // alone decides. `s` must not be the last stage, which has none after it.
    const BcifStage& next = *decoder.stages[s + 1];
    return next.produced < next.length;
}

// The input is pairs of a value and its repeats: 5, 3, 7, 2 with a length of 5 gives 5 5 5 7 7.
// The rest of a run that does not fit in `count` stays in run_left for the next call. `produced`
// is left to the caller.
void run_length(BcifDecoder& decoder, size_t s, double* out, size_t count) {
    BcifStage& stage = *decoder.stages[s];
    size_t given = 0;
    while (given < count) {
        if (stage.run_left == 0) {
            double value = 0, repeats = 0;
            if (!next_input(decoder, s, value) || !next_input(decoder, s, repeats)) {
                fail_column(decoder, "its run-length data end before its " +
                                         std::to_string(stage.length) + " values");
            }
            // `produced` does not yet include this call's values, so `given` is taken off as well.
            const double left =
                static_cast<double>(stage.length - stage.produced) - static_cast<double>(given);
            // Written as a negated comparison so that NaN fails too. A run of 0 passes, and the
            // loop goes on to the next pair.
            if (!(repeats >= 0) || repeats != std::floor(repeats) || repeats > left) {
                fail_column(decoder, "a run of its run-length data does not fit its " +
                                         std::to_string(stage.length) + " values");
            }
            stage.run_value = as_integer_type(value, stage.encoding.type);
            stage.run_left = static_cast<long long>(repeats);
            continue;
        }
        size_t n = static_cast<size_t>(
            std::min<long long>(stage.run_left, static_cast<long long>(count - given)));
        std::fill(out + given, out + given + n, stage.run_value);
        given += n;
        stage.run_left -= static_cast<long long>(n);
    }
}

// Adds packed values up to and including the first that is not at a bound of the packed type. With
// one signed byte, 127, 127, 1 gives 255, and 127, 0 gives 127. `produced` is left to the caller.
void integer_packing(BcifDecoder& decoder, size_t s, double* out, size_t count) {
    BcifStage& stage = *decoder.stages[s];
    const BcifEncoding& e = stage.encoding;
    const double upper =
        e.is_unsigned ? (e.byte_count == 1 ? 0xFF : 0xFFFF) : (e.byte_count == 1 ? 0x7F : 0x7FFF);
    // Signed packing also continues at its lowest value, -128 or -32768. Unsigned packing has no
    // lower bound, so -1 stands there, which unsigned elements never hold.
    const double lower = e.is_unsigned ? -1 : -upper - 1;
    const double* in = stage.input.data();
    size_t used = stage.input_used, size = stage.input.size();
    for (size_t k = 0; k < count; ++k) {
        double sum = 0;
        for (;;) {
            if (used == size) {
                stage.input_used = used;
                if (!refill(decoder, s)) {
                    fail_column(decoder, "its packed integers end before its " +
                                             std::to_string(stage.length) + " values");
                }
                in = stage.input.data();
                // The pointer and size are taken afresh after a refill, since resizing may move
                // the buffer and the last stretch may be shorter.
                used = 0;
                size = stage.input.size();
            }
            const double t = in[used++];
            sum += t;
            if (t != upper && t != lower) break;
        }
        // A sum within Int32 is given as it is; one past it wraps, so 2147483648 becomes
        // -2147483648.
        out[k] = sum >= -2147483648.0 && sum <= 2147483647.0 ? sum : as_integer_type(sum, 3);
    }
    stage.input_used = used;
}

// Gives up to `count` values of stage `s` and returns how many. 0 means the stage has reached its
// end, which is how refill learns of it.
size_t pull(BcifDecoder& decoder, size_t s, double* out, size_t count) {
    BcifStage& stage = *decoder.stages[s];
    count = static_cast<size_t>(
        std::min<long long>(static_cast<long long>(count), stage.length - stage.produced));
    if (count == 0) return 0;
    const BcifEncoding& e = stage.encoding;
    switch (e.kind) {
        case Kind::byte_array:
            read_elements(stage, out, count);
            break;
        case Kind::fixed_point:
            // This stage has the same length as the one after it, so the inner pull fills exactly
            // `count` values and `out` serves as input and output. A stored 1234 with a factor of
            // 100 gives 12.34.
            pull(decoder, s + 1, out, count);
            for (size_t k = 0; k < count; ++k) out[k] = as_float_type(out[k] / e.factor, e.type);
            break;
        case Kind::interval_quantization: {
            pull(decoder, s + 1, out, count);
            // `steps` counts the points, bounds included, so there are steps - 1 gaps: 0 to 10 in
            // 11 steps has a step of 1. add_stages requires 2 steps or more, so the divisor is not
            // 0.
            const double step = (e.max - e.min) / static_cast<double>(e.steps - 1);
            for (size_t k = 0; k < count; ++k) {
                out[k] = as_float_type(e.min + step * out[k], e.type);
            }
            break;
        }
        case Kind::delta: {
            pull(decoder, s + 1, out, count);
            // The first value is a difference from the origin: origin 10 with 0, 1, 1 gives 10,
            // 11, 12. Later calls go on from the last sum.
            double last = stage.produced == 0 ? static_cast<double>(e.origin) : stage.last;
            // Int32, the usual type: one test per value while no sum wraps.
            size_t k = 0;
            if (e.type == 3) {
                for (; k < count; ++k) {
                    const double sum = out[k] + last;
                    if (!(sum >= -2147483648.0 && sum <= 2147483647.0 && out[k] >= -2147483648.0 &&
                          out[k] <= 2147483647.0 && out[k] == std::floor(out[k]))) {
                        // `k` stops at the value that does not fit, with out[k] and `last`
                        // untouched, so the general loop below takes over from exactly there.
                        break;
                    }
                    out[k] = last = sum;
                }
            }
            for (; k < count; ++k) {
                // The difference is wrapped first and then the sum, as in arithmetic of the type's
                // own width: for type 4, 250 + 10 gives 4.
                last = as_integer_type(as_integer_type(out[k], e.type) + last, e.type);
                out[k] = last;
            }
            stage.last = last;
            break;
        }
        case Kind::run_length:
            run_length(decoder, s, out, count);
            break;
        case Kind::integer_packing:
            if (stage.unpacked) {
                pull(decoder, s + 1, out, count);
            } else {
                integer_packing(decoder, s, out, count);
            }
            break;
        // Cannot occur in a stage: add_stages refuses it, and open_decoder handles a leading one
        // before building stages.
        case Kind::string_array:
            break;
    }
    stage.produced += static_cast<long long>(count);
    // Once the last value is given, the stage after must be used up too. A byte array reads the
    // bytes directly and has no such stage. A trailing run of 0 repeats counts as data left over.
    if (stage.produced == stage.length && e.kind != Kind::byte_array && input_left(decoder, s)) {
        fail_column(decoder,
                    "its data hold more than its " + std::to_string(stage.length) + " values");
    }
    return count;
}

// Passes over `count` values of stage `s` (no more than it has left) with
// no more work than the encodings need: a byte array's values are not
// read, a run is passed whole, a difference only summed.
void skip_stage(BcifDecoder& decoder, size_t s, long long count) {
    BcifStage& stage = *decoder.stages[s];
    const BcifEncoding& e = stage.encoding;
    double scratch[kStretch];
    switch (e.kind) {
        case Kind::byte_array:
            // Adding to `produced` at the end is enough, since it sets where the next read starts.
            break;
        case Kind::fixed_point:
        case Kind::interval_quantization:
            skip_stage(decoder, s + 1, count);
            break;
        case Kind::integer_packing:
            if (stage.unpacked) {
                skip_stage(decoder, s + 1, count);
                break;
            }
            // How many packed values make one value shows only on reading them, so they are
            // unpacked into `scratch` and dropped.
            for (long long left = count; left > 0;) {
                size_t n = static_cast<size_t>(
                    std::min<long long>(left, static_cast<long long>(kStretch)));
                integer_packing(decoder, s, scratch, n);
                left -= static_cast<long long>(n);
            }
            break;
        case Kind::delta: {
            double last = stage.produced == 0 ? static_cast<double>(e.origin) : stage.last;
            // Additions that wrap at the type's width are one addition that
            // wraps at the end.
            long long sum = static_cast<long long>(last);
            for (long long left = count; left > 0;) {
                // The differences must be read even when skipped, because the next value given
                // depends on their sum.
                size_t n = pull(decoder, s + 1, scratch,
                                static_cast<size_t>(
                                    std::min<long long>(left, static_cast<long long>(kStretch))));
                for (size_t k = 0; k < n; ++k) {
                    sum += static_cast<long long>(as_integer_type(scratch[k], e.type));
                }
                // Wrapping after each stretch keeps the sum small: 1024 values below 2^32 add less
                // than 2^42, which a double holds exactly.
                sum = static_cast<long long>(as_integer_type(static_cast<double>(sum), e.type));
                left -= static_cast<long long>(n);
            }
            stage.last = static_cast<double>(sum);
            break;
        }
        case Kind::run_length:
            // Counted as it goes: a run must fit the values left.
            for (long long left = count; left > 0;) {
                if (stage.run_left == 0) {
                    // With no run open, asking for one value makes run_length read and check the
                    // next pair. Skipping 200 of a run of 500 takes 1 here and 199 below, leaving
                    // 300 in run_left.
                    run_length(decoder, s, scratch, 1);
                    // Counted at once, not at the end, because run_length checks the next run
                    // against the values left by `produced`.
                    ++stage.produced;
                    --left;
                    continue;
                }
                long long n = std::min(left, stage.run_left);
                stage.run_left -= n;
                stage.produced += n;
                left -= n;
            }
            // These values are already counted, so the addition below must add nothing.
            count = 0;
            break;
        case Kind::string_array:
            break;
    }
    stage.produced += count;
    if (stage.produced == stage.length && e.kind != Kind::byte_array && input_left(decoder, s)) {
        fail_column(decoder,
                    "its data hold more than its " + std::to_string(stage.length) + " values");
    }
}

// The values each stage gives, from the bytes up; what BinaryCIF does not
// make ends the run.
void add_stages(BcifDecoder& decoder, const std::vector<BcifEncoding>& chain,
                std::string_view bytes) {
    if (chain.empty()) fail_column(decoder, "it names no encoding");
    // The limit also bounds recursion, as pull and skip_stage go one call deeper for each stage.
    if (chain.size() > 16) fail_column(decoder, "it names more than 16 encodings");
    // With a byte array at the end, every other stage can rely on having a stage after it.
    if (chain.back().kind != Kind::byte_array) {
        fail_column(decoder, "its last encoding is not ByteArray, which reads its bytes");
    }
    std::vector<std::shared_ptr<BcifStage>> stages(chain.size());
    long long length = 0;
    // From the last encoding to the first, because `length` carries the number of values the stage
    // after gives: 12 bytes of type 3 make 3 values, which the next stage up starts from.
    for (size_t k = chain.size(); k-- > 0;) {
        auto stage = std::make_shared<BcifStage>();
        stage->encoding = chain[k];
        const BcifEncoding& e = stage->encoding;
        switch (e.kind) {
            case Kind::byte_array:
                if (k + 1 != chain.size())
                    fail_column(decoder, "ByteArray is not its last encoding");
                stage->width = width_of(e.type);
                if (stage->width == 0) {
                    fail_column(decoder, "ByteArray of the unknown type " + std::to_string(e.type));
                }
                if (bytes.size() % static_cast<size_t>(stage->width) != 0) {
                    fail_column(decoder, "its " + std::to_string(bytes.size()) +
                                             " bytes are no whole number of values of " +
                                             std::to_string(stage->width) + " bytes");
                }
                stage->bytes = bytes;
                length = static_cast<long long>(bytes.size()) / stage->width;
                break;
            case Kind::fixed_point:
                // The factor is a divisor in pull, so 0 is refused here once rather than tested
                // per value.
                if (!is_float_type(e.type) || !std::isfinite(e.factor) || e.factor == 0) {
                    fail_column(decoder, "FixedPoint needs a float type and a factor other than 0");
                }
                break;
            case Kind::interval_quantization:
                if (!is_float_type(e.type) || e.steps < 2 || !std::isfinite(e.min) ||
                    !std::isfinite(e.max)) {
                    fail_column(decoder,
                                "IntervalQuantization needs a float type, finite bounds and 2 "
                                "steps or more");
                }
                break;
            case Kind::run_length:
            case Kind::integer_packing:
                if (e.source_size < 0) fail_column(decoder, "a negative srcSize");
                if (e.kind == Kind::integer_packing) {
                    if (e.byte_count != 1 && e.byte_count != 2) {
                        fail_column(decoder, "IntegerPacking of " + std::to_string(e.byte_count) +
                                                 " bytes (it packs into 1 or 2)");
                    }
                    // Each value takes at least one packed value, so equal counts mean exactly one
                    // each. The values then pass through as they are, and a 127 is 127, not the
                    // start of a longer sum.
                    stage->unpacked = length == e.source_size;
                }
                // The declared size is taken without looking at the data. Whether they hold fewer
                // or more values shows in decoding.
                length = e.source_size;
                break;
            case Kind::delta:
                break;
            case Kind::string_array:
                fail_column(decoder, "StringArray is not its first encoding");
        }
        stage->length = length;
        stages[k] = stage;
    }
    // Stored only after the whole chain has passed. The length is now that of stage 0, the number
    // of values in the column.
    decoder.stages = std::move(stages);
    decoder.length = length;
}

// The string table: its offsets count UTF-16 code units of the text, as
// the encoder's strings do; they become byte offsets here.
std::vector<std::string_view> string_table(BcifDecoder& decoder, const BcifEncoding& e) {
    // The offsets are a column with encodings of their own, so they get their own decoder, whose
    // reports name them as string offsets.
    BcifDecoder offsets;
    offsets.file = decoder.file;
    offsets.context = decoder.context + " (its string offsets)";
    add_stages(offsets, e.offsets, e.offset_bytes);
    const std::string_view text = e.string_data;
    // There is one offset more than there are strings. Distinct strings over n bytes number at
    // most n + 1, one of them empty, hence n + 2 offsets: 4 for "ab". The test comes before the
    // buffer is sized by that length.
    if (offsets.length < 1 || static_cast<unsigned long long>(offsets.length) > text.size() + 2) {
        fail_column(decoder, "its string table has " + std::to_string(offsets.length) +
                                 " offsets for " + std::to_string(text.size()) + " bytes");
    }
    std::vector<double> values(static_cast<size_t>(offsets.length));
    next_values(offsets, values.data(), values.size());
    // Byte offset of each UTF-16 unit; a byte that starts no valid UTF-8
    // sequence counts as one unit.
    std::vector<size_t> byte_of_unit;
    byte_of_unit.reserve(text.size() + 1);
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // The lead byte tells the sequence length. One that runs past the text or lacks a
        // continuation byte falls back to 1, so the scan moves on by a single byte.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (at + n > text.size()) n = 1;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) n = 1;
        }
        byte_of_unit.push_back(at);
        // Both units of the pair point to the character's first byte, so later offsets stay in
        // step with the encoder's count.
        if (n == 4) byte_of_unit.push_back(at);  // a surrogate pair
        at += n;
    }
    // Lets an offset equal to the number of units, the end of the last string, map to the end of
    // the text. For "aé" the entries are 0, 1 and 3.
    byte_of_unit.push_back(text.size());
    std::vector<std::string_view> strings;
    strings.reserve(values.size() - 1);
    double before = values[0];
    if (before != 0) fail_column(decoder, "its string offsets do not start at 0");
    for (size_t k = 1; k < values.size(); ++k) {
        const double at = values[k];
        // Equal offsets are allowed and make an empty string. The negated comparison also refuses
        // NaN, before the casts below use the values as indices.
        if (!(at >= before) || at != std::floor(at) ||
            at >= static_cast<double>(byte_of_unit.size())) {
            fail_column(decoder, "its string offsets run backwards or past its strings");
        }
        const size_t begin = byte_of_unit[static_cast<size_t>(before)];
        const size_t end = byte_of_unit[static_cast<size_t>(at)];
        // A view into the encoding's text, not a copy, so that text must outlive the decoder's
        // strings.
        strings.push_back(text.substr(begin, end - begin));
        before = at;
    }
    return strings;
}

}  // namespace

// A column of strings becomes a table and a chain of indices into it; any other becomes a chain of
// numbers whose first encoding decides how they are written. The stages view the column's bytes in
// place, so these must outlive the decoder.
BcifDecoder open_decoder(const BcifData& data, std::string_view file, std::string_view context) {
    BcifDecoder decoder;
    decoder.file = std::string(file);
    decoder.context = std::string(context);
    if (!data.encoding.empty() && data.encoding.front().kind == Kind::string_array) {
        const BcifEncoding& e = data.encoding.front();
        if (data.encoding.size() != 1) {
            fail_column(decoder, "StringArray is not its only encoding");
        }
        decoder.strings = string_table(decoder, e);
        add_stages(decoder, e.indices, data.bytes);
        decoder.values = BcifValues::strings;
        return decoder;
    }
    add_stages(decoder, data.encoding, data.bytes);
    // add_stages has refused an empty chain, so there is a first and a last encoding to look at.
    const BcifEncoding& first = data.encoding.front();
    const BcifEncoding& last = data.encoding.back();
    decoder.values = BcifValues::integers;
    if (first.kind == Kind::fixed_point || first.kind == Kind::interval_quantization ||
        (first.kind == Kind::byte_array && is_float_type(first.type))) {
        // Kept apart because a 32-bit value is written with the digits a float needs, fewer than
        // its double would take.
        decoder.values = first.type == 32 ? BcifValues::singles : BcifValues::reals;
    }
    // A fixed point of a power of ten over whole numbers: told exactly as
    // the decimal it was made from.
    if (first.kind == Kind::fixed_point && first.type == 33 && data.encoding.size() > 1 &&
        !(data.encoding.size() == 2 && is_float_type(last.type))) {
        for (int k = 0; k <= 9; ++k) {
            if (first.factor == kPow10[k]) {
                decoder.values = BcifValues::decimals;
                decoder.decimals = k;
                // Without its division the chain gives the whole numbers themselves: 12340 with a
                // factor of 1000 is kept as 12340 with 3 decimals and written as 12.340, trailing
                // zero included. The column's length stays right, since a fixed point gives as
                // many values as it takes.
                decoder.stages.erase(decoder.stages.begin());
                break;
            }
        }
    }
    return decoder;
}

// Gives the next values, fewer than `count` only at the column's end. For strings they are indices
// into the table, for decimals the whole numbers before division; value_text turns either into
// text.
size_t next_values(BcifDecoder& decoder, double* out, size_t count) {
    count = static_cast<size_t>(
        std::min<long long>(static_cast<long long>(count), decoder.length - decoder.given));
    size_t n = pull(decoder, 0, out, count);
    if (n != count) fail_column(decoder, "its data end early");
    if (decoder.values == BcifValues::strings) {
        const double strings = static_cast<double>(decoder.strings.size());
        for (size_t k = 0; k < n; ++k) {
            // -1 stands for no string. Checking each index here lets value_text look it up without
            // a test of its own.
            if (out[k] != -1 &&
                !(out[k] >= 0 && out[k] < strings && out[k] == std::floor(out[k]))) {
                fail_column(decoder, "a string index past its string table");
            }
        }
    }
    decoder.given += static_cast<long long>(n);
    return n;
}

void skip_values(BcifDecoder& decoder, long long count) {
    // Cut to what is left, as skip_stage requires. `given` then moves with stage 0, so next_values
    // goes on right after the skipped values.
    count = std::min(count, decoder.length - decoder.given);
    if (count <= 0) return;
    skip_stage(decoder, 0, count);
    decoder.given += count;
}

// Gives a decimal's value without going through its text: 12340 with 3 decimals gives 12.34. Where
// it returns false, `number` is left as it was.
bool short_decimal_value(const BcifDecoder& decoder, double value, double& number) {
    // As a reader of the decimal's text takes it: its digits, a whole number
    // below 10^15, over the power of ten.
    if (decoder.values != BcifValues::decimals || decoder.decimals > 14) return false;
    // Whole numbers below 10^15 are exact in a double, and so are the powers of ten up to 10^14,
    // so the division rounds only once.
    if (!(value > -1e15 && value < 1e15) || value != std::floor(value)) return false;
    const double magnitude = std::fabs(value) / kPow10[decoder.decimals];
    number = value < 0 ? -magnitude : magnitude;
    return true;
}

// `buffer` must hold kBcifNumberText characters. The view returned points into it or into the
// string table, so a number's text lasts only until the buffer is used again. A string index must
// come from next_values, which has checked it.
std::string_view value_text(const BcifDecoder& decoder, double value, char* buffer) {
    char* end = buffer + kBcifNumberText;
    switch (decoder.values) {
        case BcifValues::strings:
            return value < 0 ? std::string_view() : decoder.strings[static_cast<size_t>(value)];
        case BcifValues::integers:
            // The range is tested before the cast, which would be undefined outside it. Fractions
            // and larger values are written as doubles instead.
            if (value >= -9.2e18 && value <= 9.2e18 && value == std::floor(value)) {
                return {buffer, std::to_chars(buffer, end, static_cast<long long>(value)).ptr};
            }
            return {buffer, std::to_chars(buffer, end, value).ptr};
        case BcifValues::decimals: {
            if (!(value >= -9.2e18 && value <= 9.2e18) || value != std::floor(value)) {
                // Whole numbers only come from a damaged chain otherwise.
                return {buffer, std::to_chars(buffer, end, value / kPow10[decoder.decimals]).ptr};
            }
            const long long whole = static_cast<long long>(value);
            // Negated as an unsigned number, where no value can overflow.
            unsigned long long magnitude = whole < 0 ? 0ULL - static_cast<unsigned long long>(whole)
                                                     : static_cast<unsigned long long>(whole);
            const size_t d = static_cast<size_t>(decoder.decimals);
            // The digits from the last, at least one before the point; a
            // few bytes each, copied by hand rather than by a call.
            char digits[48];
            char* first = digits + sizeof digits;
            // Runs at least once, so 0 still gets its digit.
            do {
                *--first = static_cast<char>('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            while (static_cast<size_t>(digits + sizeof digits - first) < d + 1) *--first = '0';
            const size_t n = static_cast<size_t>(digits + sizeof digits - first);
            char* p = buffer;
            if (whole < 0) *p++ = '-';
            for (size_t k = 0; k < n - d; ++k) *p++ = first[k];
            if (d > 0) {
                *p++ = '.';
                for (size_t k = n - d; k < n; ++k) *p++ = first[k];
            }
            return {buffer, static_cast<size_t>(p - buffer)};
        }
        case BcifValues::singles:
            // As a float, 0.1 is written as 0.1; its double would give the longer digits of the
            // rounded value.
            return {buffer, std::to_chars(buffer, end, static_cast<float>(value)).ptr};
        case BcifValues::reals:
            break;
    }
    // The shortest text that reads back as the same double.
    return {buffer, std::to_chars(buffer, end, value).ptr};
}
