// The bytes of an input file as the loaders see them: the file itself, or,
// when it starts with the gzip magic bytes, the text it decompresses to.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct GzipStream;  // inflate state and its compressed-input buffer
struct GzipStreamDeleter {
    void operator()(GzipStream* stream) const;
};
struct InflateAhead;  // the thread that inflates a compressed input ahead of its reader
struct InflateAheadDeleter {
    void operator()(InflateAhead* ahead) const;
};

// How the text's lines end: found in the first bytes read. A file whose
// lines end in a carriage return alone (an old Mac file) is read with a
// line feed for each, which keeps every offset.
enum class LineEnds : unsigned char { unknown, feeds, returns };

struct InputBytes {
    int fd = -1;
    std::string name;                                     // as the reports show it
    std::unique_ptr<GzipStream, GzipStreamDeleter> gzip;  // null for a plain file
    // Holds `gzip` while a thread of its own inflates it.
    std::unique_ptr<InflateAhead, InflateAheadDeleter> ahead;
    // A range reads by offset, so that readers of one file on several
    // threads share its descriptor without sharing a file position.
    bool ranged = false;
    long long range_begin = 0;
    long long range_end = 0;
    long long next = 0;  // the range's next byte
    // A range is read as it is: its reader has learnt how the file's lines
    // end from the whole file, and reads one that ends them in carriage
    // returns without ranges.
    LineEnds line_ends = LineEnds::unknown;
};

// Looks at the first bytes of `fd` (a regular file, at its start) to choose
// between plain and compressed reading. A compressed file of 1 MiB or more
// is inflated on a thread of its own while the caller reads, where another
// core is usable.
InputBytes open_input_bytes(int fd, std::string_view name);

// Bytes range_begin up to range_end (or the file's end, if that comes
// first) of a plain regular file; `fd` keeps its file position.
InputBytes open_input_range(int fd, std::string_view name, long long range_begin,
                            long long range_end);

bool is_compressed(const InputBytes& input);

// Up to `capacity` bytes of text; fewer only at the end, 0 after it. A read
// error or corrupt compressed data ends the run with a report naming the file.
// The first call decides `line_ends`: lines end in carriage returns alone
// when its bytes hold no line feed but a carriage return that does not
// stand last (where a line feed could follow in the next bytes).
size_t read_input_bytes(InputBytes& input, char* out, size_t capacity);

// Back to the first byte of the text (of a range: its first byte); a file
// that cannot go back ends the run.
void rewind_input_bytes(InputBytes& input);

// The offset just past the first line feed at or after `from` in a plain
// regular file, or `size` when none comes before it. A read error ends the
// run with a report naming the file.
long long line_start_after(int fd, std::string_view name, long long from, long long size);
