/*
 * Chooses how an input is read from its first two bytes, then hands out its text from a worker
 * inflating ahead, a gzip stream, a mapping, a range read by offset or the descriptor's own
 * position. read_source picks among these, read_bytes puts the bytes held from an early look in
 * front, and read_input_bytes turns lone carriage returns into line feeds on top.
 * rewind_input_bytes takes whichever source is in use back to its start. For mapped text, a moving
 * window maps pages ahead of the reader and gives back those behind.
 */
#include "io/input_bytes.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/fail.hpp"
#include "base/interrupts.hpp"
#include "base/parts.hpp"
#include "io/gzip.hpp"
#include "io/inflate_ahead.hpp"

void GzipStreamDeleter::operator()(GzipStream* stream) const {
    close_gzip_stream(stream);
}

void InflateAheadDeleter::operator()(InflateAhead* ahead) const {
    // The stream handed back is a temporary, so it is closed here as well, once the thread has
    // ended.
    if (ahead) stop_inflate_ahead(ahead);
}

MappedText::~MappedText() {
    // The hold is let go first, so that it never covers addresses already unmapped.
    let_go_of_mapped_input(held);
    if (data) ::munmap(const_cast<char*>(data), size);
}

namespace {

// A smaller compressed file is inflated before a thread would pay for its
// start.
constexpr long long kInflateAheadFrom = 1LL << 20;

void inflate_ahead_when_large(InputBytes& input) {
    struct stat status;
    if (usable_cores() < 2 || ::fstat(input.fd, &status) != 0 ||
        status.st_size < kInflateAheadFrom) {
        return;
    }
    // If the thread does not start, gzip is still set and read_source inflates in place.
    input.ahead.reset(start_inflate_ahead(input.gzip));
}

// A file that cannot be mapped (a special file, an empty one, a tight
// address-space limit) is read as before.
void map_when_regular(InputBytes& input) {
    struct stat status;
    if (::fstat(input.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        return;
    }
    const size_t size = static_cast<size_t>(status.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, input.fd, 0);
    if (data == MAP_FAILED) return;
    ::madvise(data, size, MADV_SEQUENTIAL);
    auto text = std::make_shared<MappedText>();
    text->data = static_cast<const char*>(data);
    text->size = size;
    text->held = hold_mapped_input(data, size, input.name);
    input.mapped = std::move(text);
    // The whole file counts as the range from 0 to its size, which lets mapped reads and
    // mapped_bytes treat files and ranges alike, though ranged stays false.
    input.range_end = static_cast<long long>(size);
}

}  // namespace

InputBytes open_input_bytes(int fd, std::string_view name) {
    InputBytes input;
    input.fd = fd;
    input.name = std::string(name);
    unsigned char magic[2];
    ssize_t n;
    do {
        // pread leaves the file position alone, so a plain read still begins with these two bytes.
        // A tiny file gives 0 or 1 of them, which has_gzip_magic learns from n.
        n = ::pread(fd, magic, sizeof magic, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) fail_run(name, cannot_read(errno));
    if (has_gzip_magic(magic, static_cast<size_t>(n))) {
        input.gzip.reset(open_gzip_stream(fd, name));
        inflate_ahead_when_large(input);
    } else {
        map_when_regular(input);
    }
    return input;
}

InputBytes open_input_range(const InputBytes& file, long long range_begin, long long range_end) {
    InputBytes input;
    input.fd = file.fd;
    input.name = file.name;
    input.mapped = file.mapped;
    input.ranged = true;
    input.line_ends = LineEnds::feeds;
    input.range_begin = input.next = range_begin;
    input.range_end = range_end;
    if (input.mapped) {
        const long long size = static_cast<long long>(input.mapped->size);
        // The end is clamped first and the beginning to it, so the range never turns negative. On
        // a mapping of 1000 bytes, 900 to 1200 becomes 900 to 1000, and 1100 to 1200 becomes the
        // empty range 1000 to 1000.
        input.range_end = std::min(range_end, size);
        input.range_begin = input.next = std::min(range_begin, input.range_end);
    }
    return input;
}

bool is_compressed(const InputBytes& input) {
    // While the worker runs, gzip is null and the stream sits inside ahead, so both have to be
    // asked.
    return input.gzip != nullptr || input.ahead != nullptr;
}

namespace {

// Up to `capacity` bytes at `offset`, or at the file position where
// `offset` is below 0; fewer only at the end of the file.
size_t read_at(const InputBytes& input, char* out, size_t capacity, long long offset) {
    size_t filled = 0;
    while (filled < capacity) {
        // A short read is no end of file, only a 0 is; the loop goes on until then, and callers
        // rely on that to take a short count as the end.
        ssize_t n = offset < 0
                        ? ::read(input.fd, out + filled, capacity - filled)
                        : ::pread(input.fd, out + filled, capacity - filled,
                                  static_cast<off_t>(offset + static_cast<long long>(filled)));
        if (n > 0) {
            filled += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        fail_run(input.name, cannot_read(errno));
    }
    return filled;
}

}  // namespace

namespace {

// Up to `capacity` bytes of what follows the held bytes.
size_t read_source(InputBytes& input, char* out, size_t capacity) {
    if (input.ahead) return read_ahead(*input.ahead, out, capacity);
    if (input.gzip) return read_gzip(*input.gzip, out, capacity);
    if (input.mapped) {
        const long long left = input.range_end - input.next;
        if (left <= 0) return 0;
        const size_t n = std::min(capacity, static_cast<size_t>(left));
        // The walk is moved by the last byte this copy takes. next is already an offset in the
        // file, so range_begin is not added.
        walk_mapped_to(*input.mapped, input.walk, static_cast<size_t>(input.next) + n - 1);
        std::memcpy(out, input.mapped->data + input.next, n);
        input.next += static_cast<long long>(n);
        return n;
    }
    if (input.ranged) {
        long long left = input.range_end - input.next;
        if (left <= 0) return 0;
        // Compared before it is narrowed, so a remainder too large for size_t leaves capacity as
        // it is.
        if (static_cast<unsigned long long>(left) < capacity) capacity = static_cast<size_t>(left);
        size_t n = read_at(input, out, capacity, input.next);
        input.next += static_cast<long long>(n);
        return n;
    }
    return read_at(input, out, capacity, -1);
}

// The held bytes first, then the source's: fewer than `capacity` only at
// the end, as the source gives them.
size_t read_bytes(InputBytes& input, char* out, size_t capacity) {
    size_t n = 0;
    if (input.held_used < input.held.size()) {
        n = std::min(capacity, input.held.size() - input.held_used);
        std::memcpy(out, input.held.data() + input.held_used, n);
        input.held_used += n;
        if (input.held_used == input.held.size()) {
            // Once used up, held is emptied, and later calls go straight to the source.
            input.held.clear();
            input.held.shrink_to_fit();
            input.held_used = 0;
        }
        if (n == capacity) return n;
    }
    return n + read_source(input, out + n, capacity - n);
}

// Only the first carriage return counts. With no line feed about, "ab\rcd" gives returns, while
// "ab\r" gives feeds unless at_end, since its line feed could be the next byte. Text with no line
// end at all gives feeds.
LineEnds line_ends_of(const char* bytes, size_t n, bool at_end) {
    if (std::memchr(bytes, '\n', n)) return LineEnds::feeds;
    const void* first = std::memchr(bytes, '\r', n);
    if (!first) return LineEnds::feeds;
    const bool last = static_cast<const char*>(first) == bytes + n - 1;
    return !last || at_end ? LineEnds::returns : LineEnds::feeds;
}

}  // namespace

size_t read_input_bytes(InputBytes& input, char* out, size_t capacity) {
    size_t n = read_bytes(input, out, capacity);
    if (input.line_ends == LineEnds::feeds) return n;
    if (input.line_ends == LineEnds::unknown) {
        if (n == 0) return 0;
        // read_bytes falls short only at the end, so n < capacity tells that no line feed can
        // follow a last carriage return.
        input.line_ends = line_ends_of(out, n, n < capacity);
    }
    if (input.line_ends == LineEnds::returns) std::replace(out, out + n, '\r', '\n');
    return n;
}

// The view points into the mapping or into held, so for an unmapped input it lasts only until held
// is used up, grown by a longer look or cleared by a rewind.
std::string_view first_text_bytes(InputBytes& input, size_t count) {
    if (input.mapped) {
        const std::string_view text = mapped_bytes(input);
        return text.substr(0, std::min(count, text.size()));
    }
    while (input.held.size() < count) {
        const size_t before = input.held.size();
        input.held.resize(std::max(count, before));
        const size_t n = read_source(input, input.held.data() + before, count - before);
        // Cut back to the bytes that came, so held never ends in the zeros resize put there.
        input.held.resize(before + n);
        if (n == 0) break;
    }
    // An earlier look may have asked for more, so held can be longer than count.
    return std::string_view(input.held).substr(0, std::min(count, input.held.size()));
}

void decide_line_ends(InputBytes& input, size_t window) {
    const std::string_view first = first_text_bytes(input, window);
    // An empty text decides nothing; a view shorter than the window means the text ended there.
    input.line_ends = first.empty()
                          ? LineEnds::unknown
                          : line_ends_of(first.data(), first.size(), first.size() < window);
}

std::string_view mapped_bytes(const InputBytes& input) {
    if (!input.mapped) return {};
    // The view does not keep the mapping alive; some InputBytes sharing it must outlast the view.
    return std::string_view(input.mapped->data + input.range_begin,
                            static_cast<size_t>(input.range_end - input.range_begin));
}

void move_mapped_window(const MappedText& text, MappedWalk& walk, size_t at) {
    if (at < walk.released_to) walk = MappedWalk{};  // walked again from nearer the start
    // With a window of 1 MiB, at = 3 MiB gives back what lies below 2 MiB and maps on to 4 MiB or
    // the text's end, so a forward walk acts next at 4 MiB.
    if (at >= kMappedWindow) {
        const size_t behind = at - kMappedWindow;
        if (behind > walk.released_to) {
            release_mapped_bytes(text, walk.released_to, behind);
            walk.released_to = behind;
        }
    }
    const size_t end = std::min(text.size, at + kMappedWindow);
#ifdef MADV_POPULATE_READ
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // madvise wants an address on a page boundary; the text starts on one, so rounding the offset
    // down is enough.
    const size_t first = at / page * page;
    if (first < end) {
        ::madvise(const_cast<char*>(text.data) + first, end - first, MADV_POPULATE_READ);
    }
#endif
    // At least at + 1, so asking again for the same place does nothing, even at the end of the
    // text.
    walk.mapped_to = std::max(end, at + 1);
}

void release_mapped_bytes(const MappedText& text, size_t begin, size_t end) {
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t base = reinterpret_cast<uintptr_t>(text.data);
    // Rounds the beginning up and the end down, so pages shared with bytes outside the range stay.
    // With pages of 4096 bytes, 100 to 9000 gives back just 4096 to 8192, and a range within one
    // page nothing.
    const uintptr_t first = (base + begin + page - 1) / page * page;
    const uintptr_t last = (base + std::min(end, text.size)) / page * page;
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void rewind_input_bytes(InputBytes& input) {
    // The source starts over and gives these bytes again, so keeping them would hand them out
    // twice. line_ends stays as decided.
    input.held.clear();
    input.held_used = 0;
    if (input.mapped) {
        // walk needs no reset: a read from before released_to makes move_mapped_window start it
        // afresh.
        input.next = input.range_begin;
        return;
    }
    if (input.ahead) {
        // The worker may be anywhere in the stream, so it is stopped before the rewind and a new
        // one started after it, with no old blocks left. If none starts, gzip keeps the stream.
        input.gzip = stop_inflate_ahead(input.ahead.release());
        rewind_gzip(*input.gzip);
        input.ahead.reset(start_inflate_ahead(input.gzip));
        return;
    }
    if (input.gzip) return rewind_gzip(*input.gzip);
    if (input.ranged) {
        input.next = input.range_begin;
        return;
    }
    if (::lseek(input.fd, 0, SEEK_SET) != 0) fail_run(input.name, cannot_read_again(errno));
}

// from must not be negative: read_at would take that as a read at the file position. For "ab\ncd"
// and from 0 the feed is at 2 and the result is 3.
long long line_start_after(const InputBytes& file, long long from, long long size) {
    if (file.mapped) {
        size = std::min(size, static_cast<long long>(file.mapped->size));
        if (from >= size) return size;
        const char* begin = file.mapped->data + from;
        const void* feed = std::memchr(begin, '\n', static_cast<size_t>(size - from));
        if (!feed) return size;
        const long long start = from + (static_cast<const char*>(feed) - begin) + 1;
        return start < size ? start : size;
    }
    // Only carries the descriptor and name for read_at, which reads by offset here and leaves the
    // position of file alone.
    InputBytes input;
    input.fd = file.fd;
    input.name = file.name;
    char block[4096];
    while (from < size) {
        size_t n = read_at(input, block, sizeof block, from);
        if (n == 0) break;
        if (const void* feed = std::memchr(block, '\n', n)) {
            long long start = from + (static_cast<const char*>(feed) - block) + 1;
            // The block may reach past size, so a feed found beyond it still gives size.
            return start < size ? start : size;
        }
        from += static_cast<long long>(n);
    }
    return size;
}
