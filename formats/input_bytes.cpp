/*
 * Gives plain and gzip input one interface: opening picks the path once from the first bytes, and
 * reading and rewinding follow whether a gzip stream is held.
 */
#include "formats/input_bytes.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "formats/gzip.hpp"
#include "run/fail.hpp"

void GzipStreamDeleter::operator()(GzipStream* stream) const {
    close_gzip_stream(stream);
}

InputBytes open_input_bytes(int fd, std::string_view name) {
    InputBytes input;
    input.fd = fd;
    input.name = std::string(name);
    unsigned char magic[2];
    ssize_t n;
    do {
        // pread leaves the descriptor's offset alone, so a plain file's first read still returns
        // these bytes.
        n = ::pread(fd, magic, sizeof magic, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) fail_run(name, cannot_read(errno));
    // A file under two bytes leaves part of magic unset, hence the count.
    if (has_gzip_magic(magic, static_cast<size_t>(n))) input.gzip.reset(open_gzip_stream(fd, name));
    return input;
}

bool is_compressed(const InputBytes& input) {
    return input.gzip != nullptr;
}

size_t read_input_bytes(InputBytes& input, char* out, size_t capacity) {
    if (input.gzip) return read_gzip(*input.gzip, out, capacity);
    size_t filled = 0;
    // read may return less than asked: with 100 wanted and 60 returned, the next call asks for 40
    // at out + 60.
    while (filled < capacity) {
        ssize_t n = ::read(input.fd, out + filled, capacity - filled);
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

void rewind_input_bytes(InputBytes& input) {
    if (input.gzip) return rewind_gzip(*input.gzip);
    if (::lseek(input.fd, 0, SEEK_SET) != 0) fail_run(input.name, cannot_read_again(errno));
}
