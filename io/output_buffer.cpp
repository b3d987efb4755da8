#include "io/output_buffer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fail.hpp"
#include "base/write_all.hpp"
#include "io/gzip.hpp"

namespace {

[[noreturn]] void fail_write(const OutputBuffer& out, int reason) {
    fail_run(out.name, cannot_write(reason));
}

void cut_behind_written(OutputBuffer& out) {
    if (!out.regular) return;
    if (::ftruncate(out.fd, static_cast<off_t>(out.written)) != 0) fail_write(out, errno);
}

}  // namespace

void GzipWriterDeleter::operator()(GzipWriter* writer) const {
    close_gzip_writer(writer);
}

void compress_output(OutputBuffer& out) {
    out.gzip.reset(open_gzip_writer(out.fd, out.name));
    out.regular = false;
}

OutputBuffer open_output_buffer(int fd, std::string_view name, int refused_errno, size_t capacity) {
    OutputBuffer out;
    out.fd = fd;
    out.name = std::string(name);
    out.refused_errno = refused_errno;
    // Only a regular file has a length to cut; a device such as /dev/null has not.
    struct stat status;
    out.regular = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    out.capacity = capacity;
    out.buffer = std::unique_ptr<char[]>(new char[capacity]);
    return out;
}

void write_output_bytes(OutputBuffer& out, const char* bytes, size_t size) {
    if (size == 0) return;
    if (out.fd < 0) {
        out.memory.append(bytes, size);
        out.written += static_cast<long long>(size);
        return;
    }
    if (out.refused_errno != 0) fail_write(out, out.refused_errno);
    if (out.gzip) {
        write_gzip(*out.gzip, bytes, size);
        out.written += static_cast<long long>(size);
        return;
    }
    const bool first_block = out.written == 0;
    int refused = write_all(out.fd, bytes, size);
    if (refused != 0) fail_write(out, refused);
    out.written += static_cast<long long>(size);
    // The first lines written cut off whatever the file held behind them.
    if (first_block) cut_behind_written(out);
}

void advance_output(OutputBuffer& out, long long bytes) {
    const bool first_block = out.written == 0;
    out.written += bytes;
    if (::lseek(out.fd, static_cast<off_t>(out.written), SEEK_SET) < 0) fail_write(out, errno);
    // The first lines written cut off whatever the file held behind them.
    if (first_block) cut_behind_written(out);
}

void flush_output(OutputBuffer& out) {
    const size_t used = out.used;
    out.used = 0;
    write_output_bytes(out, out.buffer.get(), used);
}

void finish_output(OutputBuffer& out) {
    flush_output(out);
    if (out.gzip) finish_gzip(*out.gzip);
    if (out.fd < 0) return;
    // A run that wrote nothing must not leave an earlier run's lines behind;
    // a file that may only be read can be left so only when it is empty.
    if (out.written == 0 && out.regular) {
        struct stat status;
        if (out.refused_errno == 0) {
            cut_behind_written(out);
        } else if (::fstat(out.fd, &status) != 0 || status.st_size != 0) {
            fail_write(out, out.refused_errno);
        }
    }
    // Closed once, even when closing reports a failure.
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) fail_write(out, errno);
}
