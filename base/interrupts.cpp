#include "base/interrupts.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

namespace {

// A handler may only read what no thread frees under it: the paths are
// copied into fixed slots, claimed and released through `state`.
// Enough for the largest batch (-j 1024, an output each) and one run's four
// outputs; untouched slots cost no memory.
constexpr size_t kSlots = 1032;
constexpr size_t kPathBytes = 4096;

enum SlotState : int { kFree = 0, kClaimed = 1, kHeld = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes];
};

std::array<Slot, kSlots> slots;

std::atomic<int> in_place_fd{-1};
std::atomic<long long> in_place_length{-1};  // -1: nothing written yet
char in_place_report[kPathBytes];

// Decimal digits of a length without the allocating formatters, which a
// handler may not call.
size_t put_digits(long long value, char* out) {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (size_t k = 0; k < n; ++k) out[k] = digits[n - 1 - k];
    return n;
}

void report_kept(long long length) {
    char line[kPathBytes + 64];
    size_t used = std::strlen(in_place_report);
    std::memcpy(line, in_place_report, used);
    static const char middle[] = "interrupted; kept ";
    std::memcpy(line + used, middle, sizeof middle - 1);
    used += sizeof middle - 1;
    used += put_digits(length, line + used);
    static const char tail[] = " bytes of whole lines\n";
    std::memcpy(line + used, tail, sizeof tail - 1);
    used += sizeof tail - 1;
    (void)!::write(2, line, used);
}

extern "C" void end_by_interrupt(int signal) {
    for (Slot& slot : slots) {
        if (slot.state.load() == kHeld) ::unlink(slot.path);
    }
    const int fd = in_place_fd.load();
    const long long length = in_place_length.load();
    if (fd >= 0 && length >= 0) {
        (void)!::ftruncate(fd, static_cast<off_t>(length));
        report_kept(length);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void clean_up_on_interrupts() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored from the start (nohup, a background job) stays
        // ignored.
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = end_by_interrupt;
        sigemptyset(&action.sa_mask);
        // One handler at a time: a second signal waits for the first.
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaddset(&action.sa_mask, SIGHUP);
        ::sigaction(signal, &action, nullptr);
    }
}

int hold_temporary_file(std::string_view path) {
    if (path.size() >= kPathBytes) return -1;
    for (size_t k = 0; k < kSlots; ++k) {
        int expected = kFree;
        if (!slots[k].state.compare_exchange_strong(expected, kClaimed)) continue;
        std::memcpy(slots[k].path, path.data(), path.size());
        slots[k].path[path.size()] = '\0';
        slots[k].state.store(kHeld);
        return static_cast<int>(k);
    }
    return -1;
}

void let_go_of_temporary_file(int slot) {
    if (slot >= 0) slots[static_cast<size_t>(slot)].state.store(kFree);
}

void note_output_in_place(int fd, std::string_view report) {
    const size_t n = std::min(report.size(), kPathBytes - 1);
    std::memcpy(in_place_report, report.data(), n);
    in_place_report[n] = '\0';
    in_place_length.store(-1);
    in_place_fd.store(fd);
}

void note_whole_output_length(long long length) {
    in_place_length.store(length);
}

void forget_output_in_place() {
    in_place_fd.store(-1);
}
