// The container through msgpack-cxx, its strings and byte arrays left in
// place: the views point into the mapped or inflated bytes.
#include "cif/bcif/container.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <msgpack.hpp>
#include <new>

#include "base/fail.hpp"
#include "io/input_bytes.hpp"

// Owner of the file's bytes. The views set while parsing, such as a column's bytes or a string
// table, point into it, so they hold only while this object lives and `read` is not resized.
struct BcifBytes {
    std::shared_ptr<const MappedText> mapped;
    std::string read;  // a compressed file's text, or a file that cannot be mapped
    // A mapping, when there is one, takes precedence; read_all then leaves `read` empty.
    const char* data() const { return mapped ? mapped->data : read.data(); }
};

// Defined here, where BcifBytes is a complete type, because delete needs its destructor.
void BcifBytesDeleter::operator()(BcifBytes* bytes) const {
    delete bytes;
}

namespace {

using Kind = BcifEncoding::Kind;

struct Reader {
    std::string name;
};

// Does not return, so callers such as text_of need no value to hand back after it.
[[noreturn]] void fail_container(const Reader& reader, std::string_view cause) {
    fail_run(reader.name, "not valid BinaryCIF: " + std::string(cause));
}

// MessagePack strings carry a length and no closing null, so the sizes are compared before memcmp,
// which then stays inside both texts.
bool is_key(const msgpack::object& key, std::string_view text) {
    return key.type == msgpack::type::STR && key.via.str.size == text.size() &&
           std::memcmp(key.via.str.ptr, text.data(), text.size()) == 0;
}

// The value of `key` in `map`, or null.
const msgpack::object* member(const msgpack::object& map, std::string_view key) {
    // A value that is no map yields null as a missing key does, so an optional key can be probed
    // on any object.
    if (map.type != msgpack::type::MAP) return nullptr;
    // A linear search in file order: where a key is repeated, the first one counts.
    for (uint32_t k = 0; k < map.via.map.size; ++k) {
        if (is_key(map.via.map.ptr[k].key, key)) return &map.via.map.ptr[k].val;
    }
    return nullptr;
}

// Tests for a map itself, since member's null cannot tell a wrong type from a missing key. The
// reference points into the parsed tree and holds as long as its handle.
const msgpack::object& required(const Reader& reader, const msgpack::object& map,
                                std::string_view key, std::string_view what) {
    if (map.type != msgpack::type::MAP) fail_container(reader, std::string(what) + " is no map");
    const msgpack::object* value = member(map, key);
    if (!value) fail_container(reader, std::string(what) + " has no " + std::string(key));
    return *value;
}

// Takes strings and byte arrays alike, so it serves names as well as column data. The result is a
// view, not a copy.
std::string_view text_of(const Reader& reader, const msgpack::object& object,
                         std::string_view what) {
    if (object.type == msgpack::type::STR) return {object.via.str.ptr, object.via.str.size};
    if (object.type == msgpack::type::BIN) return {object.via.bin.ptr, object.via.bin.size};
    fail_container(reader, std::string(what) + " is not a string");
}

double number_of(const Reader& reader, const msgpack::object& object, std::string_view what) {
    switch (object.type) {
        case msgpack::type::POSITIVE_INTEGER:
            return static_cast<double>(object.via.u64);
        case msgpack::type::NEGATIVE_INTEGER:
            return static_cast<double>(object.via.i64);
        case msgpack::type::FLOAT32:
        case msgpack::type::FLOAT64:
            // msgpack-cxx widens a 32-bit float when it parses it, so both float types are read
            // from f64.
            return object.via.f64;
        default:
            fail_container(reader, std::string(what) + " is not a number");
    }
}

long long whole_of(const Reader& reader, const msgpack::object& object, std::string_view what) {
    double value = number_of(reader, object, what);
    // NaN fails the first test, as it equals nothing, and infinity the second, so the cast below
    // is defined. 3.0 stored as a float passes as 3, while 3.5 is refused. The bound is 2^53, up
    // to which a double holds every whole number exactly.
    if (value != std::floor(value) || std::fabs(value) > 9007199254740992.0) {
        fail_container(reader, std::string(what) + " is not a whole number");
    }
    return static_cast<long long>(value);
}

const msgpack::object& array_of(const Reader& reader, const msgpack::object& object,
                                std::string_view what) {
    if (object.type != msgpack::type::ARRAY) {
        fail_container(reader, std::string(what) + " is not an array");
    }
    return object;
}

// Declared ahead because encoding_of and encodings_of call each other: a StringArray step carries
// two chains of its own. The nesting limit given to the unpacker bounds how deep this goes.
std::vector<BcifEncoding> encodings_of(const Reader& reader, const msgpack::object& list,
                                       const std::string& what);

// Sets just the fields its kind uses and leaves the rest at their defaults; `what` names the place
// in the file for reports.
BcifEncoding encoding_of(const Reader& reader, const msgpack::object& map,
                         const std::string& what) {
    BcifEncoding e;
    const std::string_view kind =
        text_of(reader, required(reader, map, "kind", what), what + "'s kind");
    auto number = [&](std::string_view key) {
        return number_of(reader, required(reader, map, key, what), what + "'s " + std::string(key));
    };
    auto whole = [&](std::string_view key) {
        return whole_of(reader, required(reader, map, key, what), what + "'s " + std::string(key));
    };
    // srcType may be left out: a FixedPoint step without one gets 33 (Float64), a Delta step 3
    // (Int32).
    auto source_type = [&](int absent) {
        const msgpack::object* type = member(map, "srcType");
        return type ? static_cast<int>(whole_of(reader, *type, what + "'s srcType")) : absent;
    };
    if (kind == "ByteArray") {
        e.kind = Kind::byte_array;
        e.type = static_cast<int>(whole("type"));
    } else if (kind == "FixedPoint") {
        e.kind = Kind::fixed_point;
        e.factor = number("factor");
        e.type = source_type(33);
    } else if (kind == "IntervalQuantization") {
        e.kind = Kind::interval_quantization;
        e.min = number("min");
        e.max = number("max");
        e.steps = whole("numSteps");
        e.type = source_type(33);
    } else if (kind == "RunLength") {
        e.kind = Kind::run_length;
        e.source_size = whole("srcSize");
        e.type = source_type(3);
    } else if (kind == "Delta") {
        e.kind = Kind::delta;
        e.origin = whole("origin");
        e.type = source_type(3);
    } else if (kind == "IntegerPacking") {
        e.kind = Kind::integer_packing;
        e.byte_count = static_cast<int>(whole("byteCount"));
        e.source_size = whole("srcSize");
        const msgpack::object& flag = required(reader, map, "isUnsigned", what);
        // The value sits in a union, so its type must be checked before the boolean member is
        // read.
        if (flag.type != msgpack::type::BOOLEAN) {
            fail_container(reader, what + "'s isUnsigned is not true or false");
        }
        e.is_unsigned = flag.via.boolean;
    } else if (kind == "StringArray") {
        e.kind = Kind::string_array;
        // Two byte strings are involved: dataEncoding describes the column's own bytes, which hold
        // the string indices, and offsetEncoding describes offset_bytes, kept in this step.
        e.string_data = text_of(reader, required(reader, map, "stringData", what), what);
        e.offset_bytes = text_of(reader, required(reader, map, "offsets", what), what);
        e.indices = encodings_of(reader, required(reader, map, "dataEncoding", what),
                                 what + "'s dataEncoding");
        e.offsets = encodings_of(reader, required(reader, map, "offsetEncoding", what),
                                 what + "'s offsetEncoding");
    } else {
        fail_container(reader, what + " is of the unknown kind '" + printable(kind) +
                                   "' (BinaryCIF has ByteArray, FixedPoint, "
                                   "IntervalQuantization, RunLength, Delta, IntegerPacking and "
                                   "StringArray)");
    }
    return e;
}

std::vector<BcifEncoding> encodings_of(const Reader& reader, const msgpack::object& list,
                                       const std::string& what) {
    array_of(reader, list, what);
    std::vector<BcifEncoding> chain;
    for (uint32_t k = 0; k < list.via.array.size; ++k) {
        // Keeps the file's order, the order in which the steps were applied; decoding has to run
        // it backwards.
        chain.push_back(encoding_of(reader, list.via.array.ptr[k], what));
    }
    return chain;
}

// Serves a column's values and its mask alike, as both are a map of data and encoding.
BcifData data_of(const Reader& reader, const msgpack::object& map, const std::string& what) {
    BcifData data;
    data.bytes = text_of(reader, required(reader, map, "data", what), what + "'s data");
    data.encoding =
        encodings_of(reader, required(reader, map, "encoding", what), what + "'s encoding");
    return data;
}

// Strings and byte arrays stay in the buffer.
bool keep_in_place(msgpack::type::object_type, std::size_t, void*) {
    return true;
}

// resize throws bad_alloc when memory runs out and length_error when the size is beyond what a
// string can hold; both end in the same report.
void grow(std::string& text, size_t size) {
    try {
        text.resize(size);
    } catch (const std::bad_alloc&) {
        fail_alloc("no memory for the inflated BinaryCIF file");
    } catch (const std::length_error&) {
        fail_alloc("no memory for the inflated BinaryCIF file");
    }
}

void read_all(BcifBytes& bytes, InputBytes& input, size_t& size) {
    input.line_ends = LineEnds::feeds;  // bytes, not lines
    if (input.mapped) {
        // Sharing the mapping keeps it alive for the views without copying a byte.
        bytes.mapped = input.mapped;
        size = input.mapped->size;
        return;
    }
    const int fd = input.fd;
    struct stat status;
    // A gzip file ends in its text's size (modulo 4 GiB): room for that at
    // once, so that the text is not copied as it grows.
    unsigned char tail[4];
    // pread leaves the descriptor's position alone, so the reading below still starts where it
    // would have.
    if (is_compressed(input) && ::fstat(fd, &status) == 0 && status.st_size >= 18 &&
        ::pread(fd, tail, 4, status.st_size - 4) == 4) {
        // The size is stored lowest byte first: 00 00 10 00 gives 0x100000, or 1048576. The last
        // byte is widened before its shift, as 24 places could push it into an int's sign bit.
        const size_t size_hint = tail[0] | tail[1] << 8 | tail[2] << 16 | size_t{tail[3]} << 24;
        // No more than deflate's densest data give.
        if (size_hint <= 1032 * static_cast<size_t>(status.st_size)) {
            // The extra byte leaves room for the last read, the one that returns 0; without it the
            // full buffer would be doubled just to find the end.
            grow(bytes.read, size_hint + 1);
        }
    }
    size_t used = 0;
    for (;;) {
        // A read into no room would return 0 and pass for the end of the file, so a full buffer
        // grows first: 1 MiB from empty, then 2, 4 and so on.
        if (used == bytes.read.size()) {
            grow(bytes.read, std::max(bytes.read.size() * 2, size_t{1} << 20));
        }
        size_t n = read_input_bytes(input, bytes.read.data() + used, bytes.read.size() - used);
        if (n == 0) break;
        used += n;
    }
    // Cuts off the room that was made but not filled, so that the parser sees only bytes that were
    // read.
    bytes.read.resize(used);
    size = used;
}

BcifCategory category_of(const Reader& reader, const msgpack::object& map) {
    BcifCategory category;
    // The name is read first so that the reports on the rest of the category can give it.
    category.name =
        text_of(reader, required(reader, map, "name", "a category"), "a category's name");
    const std::string what = "the category " + printable(category.name);
    category.rows = whole_of(reader, required(reader, map, "rowCount", what), what + "'s rowCount");
    if (category.rows < 0) fail_container(reader, what + " has a negative rowCount");
    const msgpack::object& columns =
        array_of(reader, required(reader, map, "columns", what), what + "'s columns");
    for (uint32_t k = 0; k < columns.via.array.size; ++k) {
        const msgpack::object& entry = columns.via.array.ptr[k];
        BcifColumn column;
        column.name = text_of(reader, required(reader, entry, "name", what + "'s column"),
                              what + "'s column name");
        const std::string where =
            "the column " + printable(category.name) + "." + printable(column.name);
        column.data = data_of(reader, required(reader, entry, "data", where), where);
        const msgpack::object* mask = member(entry, "mask");
        // A mask that is absent and one that is nil mean the same, no mask; data_of would refuse
        // nil as no map.
        if (mask && mask->type != msgpack::type::NIL) {
            column.masked = true;
            column.mask = data_of(reader, *mask, where + "'s mask");
        }
        category.columns.push_back(std::move(column));
    }
    return category;
}

}  // namespace

// Tells a MessagePack map whose first key is a string by its opening bytes. An MMTF file passes
// too; read_bcif_file turns it away.
bool starts_as_binary_cif(InputBytes& input) {
    unsigned char start[8] = {};
    const std::string_view opening = first_text_bytes(input, sizeof start);
    std::memcpy(start, opening.data(), opening.size());
    const size_t n = opening.size();
    size_t key = 0;
    // The map's header fixes where the first key starts: one byte for 1 to 15 entries, 0xde with a
    // two-byte count, 0xdf with a four-byte count. Each length test makes sure the key's byte was
    // really read. An empty map, 0x80, is refused.
    if (n >= 2 && start[0] >= 0x81 && start[0] <= 0x8f) {
        key = 1;
    } else if (n >= 4 && start[0] == 0xde) {
        key = 3;
    } else if (n >= 6 && start[0] == 0xdf) {
        key = 5;
    } else {
        return false;
    }
    // These are the string headers: 0xa0 to 0xbf for short ones, the other three for longer
    // lengths. So 83 a7 opens a map of three entries whose first key has seven characters.
    const unsigned char first = start[key];
    return (first >= 0xa0 && first <= 0xbf) || first == 0xd9 || first == 0xda || first == 0xdb;
}

BcifFile read_bcif_file(InputBytes& input) {
    Reader reader;
    reader.name = input.name;
    BcifFile file;
    // The bytes live behind a pointer, so moving `file` leaves them in place; a short std::string
    // held directly would take its characters along and break the views.
    file.bytes.reset(new BcifBytes);
    read_all(*file.bytes, input, file.size);
    // Taken after read_all, because growing the string can move it.
    const char* data = file.bytes->data();
    // No object claims more elements than the file has bytes.
    const msgpack::unpack_limit limit(file.size, file.size, file.size, file.size, file.size, 64);
    msgpack::object_handle handle;
    // The handlers run from the particular to the general: std::exception is a base of the other
    // two and would catch them if it came first.
    try {
        size_t offset = 0;
        bool referenced = false;
        handle =
            msgpack::unpack(data, file.size, offset, referenced, keep_in_place, nullptr, limit);
    } catch (const msgpack::insufficient_bytes&) {
        fail_container(reader, "the file ends inside its MessagePack data (cut short?)");
    } catch (const std::bad_alloc&) {
        fail_container(reader, "its MessagePack data claim more elements than memory holds");
    } catch (const std::exception& error) {
        fail_container(reader, std::string("its MessagePack data cannot be read: ") + error.what());
    }
    const msgpack::object& top = handle.get();
    // MMTF, PyMOL's other MessagePack form, is no BinaryCIF.
    if (member(top, "mmtfVersion")) {
        // Built by hand because fail_container has no way to set the fault before throwing.
        RunFailure failure{kExitFailed, std::string(reader.name),
                           "an MMTF file: convert it to mmCIF or BinaryCIF (PyMOL: load it and "
                           "save it as .cif; or fetch the entry in one of those forms)"};
        failure.fault = Fault::not_a_structure;
        throw failure;
    }
    const msgpack::object& blocks =
        array_of(reader, required(reader, top, "dataBlocks", "the file"), "dataBlocks");
    if (blocks.via.array.size == 0) fail_container(reader, "it has no data block");
    // Only the first data block is read; others are passed over without a report.
    const msgpack::object& block = blocks.via.array.ptr[0];
    const msgpack::object& categories = array_of(
        reader, required(reader, block, "categories", "the first data block"), "categories");
    for (uint32_t k = 0; k < categories.via.array.size; ++k) {
        file.categories.push_back(category_of(reader, categories.via.array.ptr[k]));
    }
    // Reading the container brought in pages around every column's
    // description, most of them the bytes of columns no one reads.
    release_read_bytes(file);
    return file;
}

void release_read_bytes(BcifFile& file) {
    // A file read into the string has no mapping to release, and a BcifFile without bytes is left
    // as it is.
    if (file.bytes && file.bytes->mapped) {
        release_mapped_bytes(*file.bytes->mapped, 0, file.bytes->mapped->size);
    }
}
