// The bytes of an input file as the loaders see them: the file itself, or,
// when it starts with the gzip magic bytes, the text it decompresses to. A
// plain regular file is mapped once, and every reader of it (each pass,
// each stretch) walks the same pages: the file is not copied in.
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

// A plain regular file's bytes, mapped whole, shared by the readers of its
// stretches.
struct MappedText {
    const char* data = nullptr;
    size_t size = 0;
    int held = -1;  // a fault in its pages reports the file's change (base/interrupts)
    MappedText() = default;
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;
    ~MappedText();
};

// A reader's walk over mapped text: the pages of the next few MiB mapped
// at once (cheaper than a fault for each few pages), those behind given
// back, so that the file's pages do not stay in memory beside the table.
// Offsets are the mapped text's.
struct MappedWalk {
    size_t mapped_to = 0;
    size_t released_to = 0;
};
inline constexpr size_t kMappedWindow = size_t{1} << 20;

struct InputBytes {
    int fd = -1;
    std::string name;                                     // as the reports show it
    std::unique_ptr<GzipStream, GzipStreamDeleter> gzip;  // null for a plain file
    // Holds `gzip` while a thread of its own inflates it.
    std::unique_ptr<InflateAhead, InflateAheadDeleter> ahead;
    // A plain file that could be mapped: read at `next` (and a range's
    // offsets are the file's).
    std::shared_ptr<const MappedText> mapped;
    // The text's first bytes, looked at before the reading (first_text_bytes)
    // and handed out first; raw, as the file gives them.
    std::string held;
    size_t held_used = 0;
    MappedWalk walk;  // of what read_input_bytes copies out of the mapping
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
// between plain and compressed reading. A plain file is mapped where it can
// be; a compressed file of 1 MiB or more is inflated on a thread of its own
// while the caller reads, where another core is usable.
InputBytes open_input_bytes(int fd, std::string_view name);

// Bytes range_begin up to range_end (or the file's end, if that comes
// first) of `file`, a plain regular file opened by open_input_bytes (or a
// range of it); its file position and what it has read stay as they were.
InputBytes open_input_range(const InputBytes& file, long long range_begin, long long range_end);

// The first `count` bytes of the text (fewer where it is shorter), raw, as
// the file gives them, before anything is read: the reading then starts
// with them. A compressed input is inflated for them once, never again.
std::string_view first_text_bytes(InputBytes& input, size_t count);

// Decides `line_ends` from the text's first `window` bytes, as the first
// read of that many bytes would.
void decide_line_ends(InputBytes& input, size_t window);

// The bytes of a mapped input (of a range: the range's), or an empty view.
std::string_view mapped_bytes(const InputBytes& input);

// The walk has reached `at`: pages ahead mapped, pages before the window
// behind given back. Cheap to ask often; acts once per window.
void move_mapped_window(const MappedText& text, MappedWalk& walk, size_t at);
inline void walk_mapped_to(const MappedText& text, MappedWalk& walk, size_t at) {
    if (at >= walk.mapped_to || at < walk.released_to) move_mapped_window(text, walk, at);
}

// Gives back the memory of the mapped pages wholly inside [begin, end) of
// the mapped text; they are read again from the file if looked at.
void release_mapped_bytes(const MappedText& text, size_t begin, size_t end);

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

// The offset just past the first line feed at or after `from` in `file`, a
// plain regular file, or `size` when none comes before it. A read error
// ends the run with a report naming the file.
long long line_start_after(const InputBytes& file, long long from, long long size);
