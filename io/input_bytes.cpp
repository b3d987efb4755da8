#include "io/input_bytes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fail.hpp"
#include "base/parts.hpp"
#include "io/gzip.hpp"
#include "io/inflate_ahead.hpp"

void GzipStreamDeleter::operator()(GzipStream* stream) const {
    close_gzip_stream(stream);
}

void InflateAheadDeleter::operator()(InflateAhead* ahead) const {
    if (ahead) stop_inflate_ahead(ahead);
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
    input.ahead.reset(start_inflate_ahead(input.gzip));
}

}  // namespace

InputBytes open_input_bytes(int fd, std::string_view name) {
    InputBytes input;
    input.fd = fd;
    input.name = std::string(name);
    unsigned char magic[2];
    ssize_t n;
    do {
        n = ::pread(fd, magic, sizeof magic, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) fail_run(name, cannot_read(errno));
    if (has_gzip_magic(magic, static_cast<size_t>(n))) {
        input.gzip.reset(open_gzip_stream(fd, name));
        inflate_ahead_when_large(input);
    }
    return input;
}

InputBytes open_input_range(int fd, std::string_view name, long long range_begin,
                            long long range_end) {
    InputBytes input;
    input.fd = fd;
    input.name = std::string(name);
    input.ranged = true;
    input.line_ends = LineEnds::feeds;
    input.range_begin = input.next = range_begin;
    input.range_end = range_end;
    return input;
}

bool is_compressed(const InputBytes& input) {
    return input.gzip != nullptr || input.ahead != nullptr;
}

namespace {

// Up to `capacity` bytes at `offset`, or at the file position where
// `offset` is below 0; fewer only at the end of the file.
size_t read_at(const InputBytes& input, char* out, size_t capacity, long long offset) {
    size_t filled = 0;
    while (filled < capacity) {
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

size_t read_bytes(InputBytes& input, char* out, size_t capacity) {
    if (input.ahead) return read_ahead(*input.ahead, out, capacity);
    if (input.gzip) return read_gzip(*input.gzip, out, capacity);
    if (input.ranged) {
        long long left = input.range_end - input.next;
        if (left <= 0) return 0;
        if (static_cast<unsigned long long>(left) < capacity) capacity = static_cast<size_t>(left);
        size_t n = read_at(input, out, capacity, input.next);
        input.next += static_cast<long long>(n);
        return n;
    }
    return read_at(input, out, capacity, -1);
}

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
        input.line_ends = line_ends_of(out, n, n < capacity);
    }
    if (input.line_ends == LineEnds::returns) std::replace(out, out + n, '\r', '\n');
    return n;
}

void rewind_input_bytes(InputBytes& input) {
    if (input.ahead) {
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

long long line_start_after(int fd, std::string_view name, long long from, long long size) {
    InputBytes input;
    input.fd = fd;
    input.name = std::string(name);
    char block[4096];
    while (from < size) {
        size_t n = read_at(input, block, sizeof block, from);
        if (n == 0) break;
        if (const void* feed = std::memchr(block, '\n', n)) {
            long long start = from + (static_cast<const char*>(feed) - block) + 1;
            return start < size ? start : size;
        }
        from += static_cast<long long>(n);
    }
    return size;
}
