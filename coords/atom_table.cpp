#include "coords/atom_table.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "run/fail.hpp"

namespace {

constexpr size_t kLargePage = size_t{1} << 21;

template <class T>
void obtain(Block<T>& field, int natom, std::string_view input) {
    // An empty table still gets its blocks: malloc(0) may give null.
    size_t count = natom > 0 ? static_cast<size_t>(natom) : 1;
    size_t bytes = count * sizeof(T);
    // Large fields are touched once per entry while loading: held in 2 MiB
    // pages they cost a few hundred page faults for a million atoms instead
    // of tens of thousands. So they start on a page boundary, and the whole
    // pages inside them are advised; the partly used last page stays small,
    // costing only what is used of it. The advice is only a hint.
    const bool large = bytes >= kLargePage;
    const size_t whole_pages = bytes & ~(kLargePage - 1);
    const size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    errno = 0;
    field.reset(
        static_cast<T*>(large ? std::aligned_alloc(kLargePage, rounded) : std::malloc(bytes)));
    if (!field) {
        int reason = errno != 0 ? errno : ENOMEM;
        std::string text = std::string(input) + ": storage for " + std::to_string(natom) +
                           " atoms: " + std::strerror(reason);
        fail_alloc(text);
    }
    if (large) ::madvise(field.get(), whole_pages, MADV_HUGEPAGE);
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

void release_table(AtomTable& table) {
    table = AtomTable{};
}
