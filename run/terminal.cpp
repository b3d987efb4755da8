/*
 * Sends lines to standard output, each built whole with a leading blank and then passed to
 * write_line, which returns once all bytes are taken or ends the run.
 */
#include "run/terminal.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "run/fail.hpp"

namespace {

void write_line(const std::string& line) {
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(1, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail_run("standard output",
                     std::string("cannot write: ") + std::strerror(n < 0 ? errno : ENOSPC));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void put_line(std::string_view text) {
    std::string line = " ";
    line += text;
    line += '\n';
    write_line(line);
}

void put_line(std::string_view text, int value) {
    char digits[12];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    std::string line = " ";
    line += text;
    line += ' ';
    // Right-aligns in 11 columns, the width of -2147483648, so the padding cannot go below zero;
    // 42 gets nine blanks.
    line.append(static_cast<size_t>(11 - (end - digits)), ' ');
    line.append(digits, end);
    line += '\n';
    write_line(line);
}
