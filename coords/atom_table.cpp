#include "coords/atom_table.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "run/fail.hpp"

namespace {

// Large fields are touched once per entry while loading: in 2 MiB pages
// the system needs a few hundred page faults for a million atoms instead of
// tens of thousands. Only a hint; nothing depends on it being taken.
void prefer_large_pages(void* block, size_t bytes) {
    constexpr uintptr_t kLargePage = uintptr_t{1} << 21;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLargePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

template <class T>
void obtain(Block<T>& field, int natom, std::string_view input) {
    // An empty table still gets its blocks: malloc(0) may give null.
    size_t count = natom > 0 ? static_cast<size_t>(natom) : 1;
    size_t bytes = count * sizeof(T);
    errno = 0;
    // A large field starts on a 2 MiB boundary, so that all of it can be
    // held in large pages.
    constexpr size_t kLargePage = size_t{1} << 21;
    void* block = bytes >= kLargePage
                      ? std::aligned_alloc(kLargePage, (bytes + kLargePage - 1) & ~(kLargePage - 1))
                      : std::malloc(bytes);
    field.reset(static_cast<T*>(block));
    if (!field) {
        int reason = errno != 0 ? errno : ENOMEM;
        std::string text = std::string(input) + ": storage for " + std::to_string(natom) +
                           " atoms: " + std::strerror(reason);
        fail_alloc(text);
    }
    prefer_large_pages(field.get(), bytes);
}

}  // namespace

AtomTable create_table(int natom, std::string_view input) {
    AtomTable table;
    table.natom = natom;
    obtain(table.recid, natom, input);
    obtain(table.pdbn, natom, input);
    obtain(table.resn, natom, input);
    obtain(table.cid, natom, input);
    obtain(table.ires, natom, input);
    obtain(table.xat, natom, input);
    obtain(table.yat, natom, input);
    obtain(table.zat, natom, input);
    obtain(table.roc, natom, input);
    obtain(table.xr, natom, input);
    obtain(table.yr, natom, input);
    obtain(table.zr, natom, input);
    obtain(table.rtf, natom, input);
    return table;
}

void release_table(AtomTable& table) { table = AtomTable{}; }
