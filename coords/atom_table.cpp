#include "coords/atom_table.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/fail.hpp"

namespace {

constexpr size_t kLargePage = size_t{1} << 21;

[[noreturn]] void fail_storage(size_t count, std::string_view input) {
    int reason = errno != 0 ? errno : ENOMEM;
    std::string text = std::string(input) + ": storage for " + std::to_string(count) +
                       " atoms: " + std::strerror(reason);
    fail_alloc(text);
}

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
    if (!field) fail_storage(static_cast<size_t>(natom), input);
    if (large) ::madvise(field.get(), whole_pages, MADV_HUGEPAGE);
}

// Large blocks live in their own mappings, which realloc moves by remapping
// pages: growing costs no copy and no second block.
template <class T>
void resize(Block<T>& field, size_t count, std::string_view input) {
    errno = 0;
    void* moved = std::realloc(field.get(), (count > 0 ? count : 1) * sizeof(T));
    if (!moved) fail_storage(count, input);
    (void)field.release();
    field.reset(static_cast<T*>(moved));
}

// As in obtain: the whole large pages inside a large block are advised.
template <class T>
void advise_large_pages(Block<T>& field, size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < 2 * kLargePage) return;
    auto begin = reinterpret_cast<uintptr_t>(field.get());
    uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void resize_all(AtomTable& table, size_t count, std::string_view input) {
    resize(table.recid, count, input);
    resize(table.pdbn, count, input);
    resize(table.resn, count, input);
    resize(table.cid, count, input);
    resize(table.ires, count, input);
    resize(table.xat, count, input);
    resize(table.yat, count, input);
    resize(table.zat, count, input);
    resize(table.roc, count, input);
    resize(table.rtf, count, input);
    if (!table.extras) return;
    resize(table.icode, count, input);
    resize(table.chain_tail, count, input);
    resize(table.element, count, input);
    resize(table.charge, count, input);
    resize(table.model, count, input);
    resize(table.asym, count, input);
    resize(table.altloc, count, input);
}

template <class T>
void append_field(Block<T> AtomTable::*field, AtomTable& into, const std::vector<AtomTable*>& parts,
                  size_t total, std::string_view input, bool copy = true) {
    resize(into.*field, total, input);
    size_t at = static_cast<size_t>(into.natom);
    for (AtomTable* part : parts) {
        size_t count = static_cast<size_t>(part->natom);
        if (copy && count > 0)
            std::memcpy((into.*field).get() + at, (part->*field).get(), count * sizeof(T));
        at += count;
        (part->*field).reset();
    }
}

}  // namespace

void append_tables(AtomTable& into, const std::vector<AtomTable*>& parts, std::string_view input) {
    size_t total = static_cast<size_t>(into.natom);
    for (const AtomTable* part : parts) total += static_cast<size_t>(part->natom);
    if (total > size_t{INT_MAX}) fail_run(input, "more atom records than the table can hold");
    // The transformed coordinates are scratch, filled only when copies are
    // written: not copied, so that their pages are not touched.
    append_field(&AtomTable::recid, into, parts, total, input);
    append_field(&AtomTable::pdbn, into, parts, total, input);
    append_field(&AtomTable::resn, into, parts, total, input);
    append_field(&AtomTable::cid, into, parts, total, input);
    append_field(&AtomTable::ires, into, parts, total, input);
    append_field(&AtomTable::xat, into, parts, total, input);
    append_field(&AtomTable::yat, into, parts, total, input);
    append_field(&AtomTable::zat, into, parts, total, input);
    append_field(&AtomTable::roc, into, parts, total, input);
    append_field(&AtomTable::rtf, into, parts, total, input);
    if (into.extras) {
        append_field(&AtomTable::icode, into, parts, total, input);
        append_field(&AtomTable::chain_tail, into, parts, total, input);
        append_field(&AtomTable::element, into, parts, total, input);
        append_field(&AtomTable::charge, into, parts, total, input);
        append_field(&AtomTable::model, into, parts, total, input);
        append_field(&AtomTable::asym, into, parts, total, input);
        append_field(&AtomTable::altloc, into, parts, total, input);
    }
    into.natom = static_cast<int>(total);
    for (AtomTable* part : parts) part->natom = 0;
}

size_t add_entry(AtomTable& table, size_t& capacity, std::string_view input) {
    const size_t index = static_cast<size_t>(table.natom);
    if (index == capacity) {
        if (table.natom == INT_MAX) {
            fail_run(input, "more atom records than the table can hold");
        }
        size_t grown = capacity < 4096 ? 4096 : capacity + capacity / 2;
        if (grown > size_t{INT_MAX}) grown = INT_MAX;
        resize_all(table, grown, input);
        capacity = grown;
    }
    ++table.natom;
    return index;
}

void reserve_entries(AtomTable& table, size_t& capacity, size_t count, std::string_view input) {
    if (count <= capacity) return;
    if (count > size_t{INT_MAX}) count = INT_MAX;
    // Only a hint: where storage is refused, the fields grown so far keep
    // their room and the others grow as entries come.
    try {
        resize_all(table, count, input);
    } catch (const RunFailure&) {
        return;
    }
    capacity = count;
    // The entries filled are the ones the guess was made for.
    advise_large_pages(table.recid, count);
    advise_large_pages(table.pdbn, count);
    advise_large_pages(table.resn, count);
    advise_large_pages(table.cid, count);
    advise_large_pages(table.ires, count);
    advise_large_pages(table.xat, count);
    advise_large_pages(table.yat, count);
    advise_large_pages(table.zat, count);
    advise_large_pages(table.roc, count);
    advise_large_pages(table.rtf, count);
    if (!table.extras) return;
    advise_large_pages(table.icode, count);
    advise_large_pages(table.element, count);
    advise_large_pages(table.charge, count);
    advise_large_pages(table.model, count);
    advise_large_pages(table.asym, count);
}

void fit_table(AtomTable& table, std::string_view input) {
    resize_all(table, static_cast<size_t>(table.natom), input);
}

AtomTable create_table(int natom, std::string_view input, bool extras) {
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
    obtain(table.rtf, natom, input);
    table.extras = extras;
    if (extras) {
        obtain(table.icode, natom, input);
        obtain(table.chain_tail, natom, input);
        obtain(table.element, natom, input);
        obtain(table.charge, natom, input);
        obtain(table.model, natom, input);
        obtain(table.asym, natom, input);
        obtain(table.altloc, natom, input);
    }
    return table;
}

namespace {

template <class T>
void keep_values(Block<T>& field, const std::vector<char>& keep) {
    if (!field) return;
    size_t kept = 0;
    for (size_t i = 0; i < keep.size(); ++i) {
        if (keep[i]) field[kept++] = field[i];
    }
}

}  // namespace

void keep_entries(AtomTable& table, const std::vector<char>& keep, std::string_view input) {
    keep_values(table.recid, keep);
    keep_values(table.pdbn, keep);
    keep_values(table.resn, keep);
    keep_values(table.cid, keep);
    keep_values(table.ires, keep);
    keep_values(table.xat, keep);
    keep_values(table.yat, keep);
    keep_values(table.zat, keep);
    keep_values(table.roc, keep);
    keep_values(table.rtf, keep);
    keep_values(table.icode, keep);
    keep_values(table.element, keep);
    keep_values(table.charge, keep);
    keep_values(table.model, keep);
    keep_values(table.asym, keep);
    keep_values(table.altloc, keep);
    size_t kept = 0;
    for (char k : keep) kept += k != 0;
    table.natom = static_cast<int>(kept);
    fit_table(table, input);
}

void release_table(AtomTable& table) {
    table = AtomTable{};
}
