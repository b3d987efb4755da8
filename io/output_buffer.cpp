#include "io/output_buffer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fail.hpp"
#include "base/interrupts.hpp"
#include "base/write_all.hpp"
#include "io/gzip.hpp"

namespace {

[[noreturn]] void fail_write(const OutputBuffer& out, int reason) {
    ::fail_write(out.name, reason);
}

// A refused write may have put part of a line into the file: a file written
// in place keeps the whole lines before it, `whole` bytes, and says so.
// `touched`: bytes past those may have reached the file.
[[noreturn]] void fail_write_keeping(OutputBuffer& out, int reason, long long whole, bool touched) {
    if (!out.in_place || !out.regular || out.gzip || (whole == 0 && !touched)) {
        fail_write(out, reason);
    }
    {
        const OutputChange change(out.fd);
        if (::ftruncate(out.fd, static_cast<off_t>(whole)) != 0) fail_write(out, reason);
        note_whole_output_length(whole);
    }
    fail_run(out.name,
             cannot_write(reason) + "; kept " + std::to_string(whole) + " bytes of whole lines");
}

void note_writing_begins(const OutputBuffer& out) {
    // Once the first bytes go out, what the file held is no longer whole.
    if (out.in_place && out.written == 0) note_whole_output_length(0);
}

void note_written(const OutputBuffer& out) {
    if (out.in_place) note_whole_output_length(out.written);
}

void cut_behind_written(OutputBuffer& out) {
    if (!out.regular) return;
    const OutputChange change(out.fd);
    if (::ftruncate(out.fd, static_cast<off_t>(out.written)) != 0) fail_write(out, errno);
}

}  // namespace

void write_in_place(OutputBuffer& out, std::string_view report) {
    out.in_place = true;
    note_output_in_place(out.fd, report);
}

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
    note_writing_begins(out);
    size_t sent = 0;
    int refused = write_all(out.fd, bytes, size, sent);
    if (refused != 0) {
        size_t whole = sent;
        while (whole > 0 && bytes[whole - 1] != '\n') --whole;
        fail_write_keeping(out, refused, out.written + static_cast<long long>(whole), sent > 0);
    }
    out.written += static_cast<long long>(size);
    // The first lines written cut off whatever the file held behind them.
    if (first_block) cut_behind_written(out);
    note_written(out);
}

void begin_writing_at_offsets(OutputBuffer& out) {
    note_writing_begins(out);
}

void note_whole_lines_at_offsets(const OutputBuffer& out, long long length) {
    if (out.in_place) note_whole_output_length(length);
}

void fail_output_write(OutputBuffer& out, int reason, long long whole) {
    fail_write_keeping(out, reason, whole, true);
}

void advance_output(OutputBuffer& out, long long bytes) {
    const bool first_block = out.written == 0;
    out.written += bytes;
    if (::lseek(out.fd, static_cast<off_t>(out.written), SEEK_SET) < 0) fail_write(out, errno);
    // The first lines written cut off whatever the file held behind them.
    if (first_block) cut_behind_written(out);
    note_written(out);
}

void put_output_text(OutputBuffer& out, std::string_view text) {
    for (size_t at = 0; at < text.size(); at += out.capacity) {
        const size_t n = std::min(out.capacity, text.size() - at);
        std::memcpy(reserve_output(out, n), text.data() + at, n);
    }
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
    if (out.in_place) forget_output_in_place();
    // Closed once, even when closing reports a failure.
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) fail_write(out, errno);
}

void hold_lines_of(OutputBuffer& out, size_t n) {
    if (n <= out.capacity) return;
    flush_output(out);
    out.buffer = std::unique_ptr<char[]>(new char[n]);
    out.capacity = n;
}
