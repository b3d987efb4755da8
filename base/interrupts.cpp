#include "base/interrupts.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "base/fail.hpp"

namespace {

// A handler may only read what no thread frees under it: the paths are
// copied into fixed slots, claimed and released through `state`.
// Enough for the largest batch (-j 1024, an output each) and one run's four
// outputs; untouched slots cost no memory, as long as every field has a
// constant initializer (else a start-up loop touches every slot's page).
constexpr size_t kSlots = 1032;
constexpr size_t kPathBytes = 4096;

enum SlotState : int { kFree = 0, kClaimed = 1, kHeld = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes] = {};
};

constinit std::array<Slot, kSlots> slots;

// Mapped inputs: a batch maps one per file being read.
constexpr size_t kMappedSlots = 64;

struct MappedSlot {
    std::atomic<int> state{kFree};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    char file[kPathBytes] = {};
};

constinit std::array<MappedSlot, kMappedSlots> mapped_slots;
char program_name[256];

std::atomic<int> in_place_fd{-1};
std::atomic<long long> in_place_length{-1};  // -1: nothing written yet
char in_place_report[kPathBytes];
// Changes to the output in place under way, and whether a clean-up has
// begun, after which none may begin.
std::atomic<int> changes_under_way{0};
std::atomic<bool> cleaning_up{false};

sigset_t interrupting_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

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

void clean_up() {
    // Another thread may be writing the output in place: once it has
    // ended, no write can lengthen the file behind the cut.
    cleaning_up.store(true);
    while (changes_under_way.load() != 0) ::sched_yield();
    for (Slot& slot : slots) {
        if (slot.state.load() == kHeld) ::unlink(slot.path);
    }
    const int fd = in_place_fd.load();
    const long long length = in_place_length.load();
    if (fd >= 0 && length >= 0) {
        (void)!::ftruncate(fd, static_cast<off_t>(length));
        report_kept(length);
    }
}

extern "C" void end_by_interrupt(int signal) {
    clean_up();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void put_text(char* line, size_t& used, const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(line + used, text, n);
    used += n;
}

// A page of a mapped input that the file no longer holds: the file was cut
// while it was read. Any other fault ends the process as it would have.
extern "C" void end_by_bus_error(int signal, siginfo_t* info, void*) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (MappedSlot& slot : mapped_slots) {
        if (slot.state.load() != kHeld || address < slot.begin.load() ||
            address >= slot.end.load()) {
            continue;
        }
        clean_up();
        char line[2 * kPathBytes + 320];
        size_t used = 0;
        put_text(line, used, program_name);
        put_text(line, used, ": ");
        put_text(line, used, slot.file);
        put_text(line, used, ": the file changed while it was being read\n");
        (void)!::write(2, line, used);
        ::_exit(kExitFailed);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void clean_up_on_interrupts(std::string_view program) {
    const size_t n = std::min(program.size(), sizeof program_name - 1);
    std::memcpy(program_name, program.data(), n);
    program_name[n] = '\0';
    struct sigaction bus {};
    bus.sa_sigaction = end_by_bus_error;
    bus.sa_flags = SA_SIGINFO;
    sigemptyset(&bus.sa_mask);
    ::sigaction(SIGBUS, &bus, nullptr);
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

int hold_mapped_input(const void* begin, size_t size, std::string_view file) {
    if (file.size() >= kPathBytes) file = file.substr(0, kPathBytes - 1);
    for (size_t k = 0; k < kMappedSlots; ++k) {
        MappedSlot& slot = mapped_slots[k];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
        std::memcpy(slot.file, file.data(), file.size());
        slot.file[file.size()] = '\0';
        slot.begin.store(reinterpret_cast<uintptr_t>(begin));
        slot.end.store(reinterpret_cast<uintptr_t>(begin) + size);
        slot.state.store(kHeld);
        return static_cast<int>(k);
    }
    return -1;
}

void let_go_of_mapped_input(int slot) {
    if (slot >= 0) mapped_slots[static_cast<size_t>(slot)].state.store(kFree);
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

OutputChange::OutputChange(int fd) {
    if (fd < 0 || fd != in_place_fd.load()) return;
    held = true;
    // The handler, which waits for the changes under way, then never runs on
    // a thread in the middle of one.
    const sigset_t signals = interrupting_signals();
    ::pthread_sigmask(SIG_BLOCK, &signals, &before);
    changes_under_way.fetch_add(1);
    if (cleaning_up.load()) {
        // The clean-up has cut the file; the signal ends the process.
        changes_under_way.fetch_sub(1);
        for (;;) ::pause();
    }
}

OutputChange::~OutputChange() {
    if (!held) return;
    changes_under_way.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
