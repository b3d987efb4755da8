#include "coords/atom_table.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "base/fail.hpp"
#include "base/parts.hpp"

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

// Calls visit(&AtomTable::field) for every field, the extra ones where
// `extras`: the one list of the fields, so that none is forgotten.
template <class Visit>
void for_each_field(bool extras, Visit&& visit) {
    visit(&AtomTable::hetatm);
    visit(&AtomTable::atom_name);
    visit(&AtomTable::residue_name);
    visit(&AtomTable::chain);
    visit(&AtomTable::residue_number);
    visit(&AtomTable::x);
    visit(&AtomTable::y);
    visit(&AtomTable::z);
    visit(&AtomTable::occupancy);
    visit(&AtomTable::b_factor);
    if (!extras) return;
    visit(&AtomTable::icode);
    visit(&AtomTable::chain_tail);
    visit(&AtomTable::residue_name_tail);
    visit(&AtomTable::element);
    visit(&AtomTable::charge);
    visit(&AtomTable::model);
    visit(&AtomTable::asym);
    visit(&AtomTable::altloc);
    visit(&AtomTable::segid);
    visit(&AtomTable::serial);
    visit(&AtomTable::decimals);
}

void resize_all(AtomTable& table, size_t count, std::string_view input) {
    for_each_field(table.extras, [&](auto field) { resize(table.*field, count, input); });
}

template <class T>
void append_field(Block<T> AtomTable::*field, AtomTable& into, const std::vector<AtomTable*>& parts,
                  size_t total, std::string_view input, bool copy = true) {
    resize(into.*field, total, input);
    // The copies fill fresh pages: large ones fault far less often.
    advise_large_pages(into.*field, total);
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

uint32_t long_text(AtomTable& table, std::string_view text, std::string_view input) {
    auto [at, added] = table.long_text_index.emplace(
        std::string(text), static_cast<uint32_t>(table.long_texts.size()));
    if (added) {
        if (table.long_texts.size() >= (uint32_t{1} << 24)) {
            fail_run(input, "more than 16777216 distinct names of more than four characters");
        }
        table.long_texts.emplace_back(text);
    }
    return at->second;
}

namespace {

// A part's long texts by the indices of `into`'s.
void append_long_texts(AtomTable& into, AtomTable& part, std::string_view input) {
    if (part.long_texts.empty()) return;
    std::vector<uint32_t> index(part.long_texts.size());
    for (size_t k = 0; k < index.size(); ++k) index[k] = long_text(into, part.long_texts[k], input);
    for (int i = 0; i < part.natom; ++i) {
        if (part.atom_name[i][0] == kLongText) {
            char* bytes = part.atom_name[i].data() + 1;
            put_index_of_three(index[index_of_three(bytes)], bytes);
        }
        if (part.chain[i] == kLongText) {
            char* bytes = part.chain_tail[i].data();
            put_index_of_three(index[index_of_three(bytes)], bytes);
        }
    }
}

}  // namespace

void append_tables(AtomTable& into, const std::vector<AtomTable*>& parts, std::string_view input) {
    if (into.extras) {
        for (AtomTable* part : parts) append_long_texts(into, *part, input);
    }
    size_t total = static_cast<size_t>(into.natom);
    for (const AtomTable* part : parts) total += static_cast<size_t>(part->natom);
    if (total > size_t{INT_MAX}) fail_run(input, "more atom records than the table can hold");
    // The copies fault in fresh pages: the fields are dealt out among the
    // cores in turn, which shares their bytes about evenly.
    const size_t count = usable_cores();
    run_parts_passing_failure(count, [&](size_t k) {
        size_t turn = 0;
        for_each_field(into.extras, [&](auto field) {
            if (turn++ % count == k) append_field(field, into, parts, total, input);
        });
    });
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
        if (table.natom == 0) {
            // The wide fields in fresh blocks that start on a large page,
            // all of whose whole large pages are advised: the entries filled
            // are the ones the guess was made for. The last large page
            // touched is held whole: the narrow fields, which would fault
            // least, are left in small pages.
            for_each_field(table.extras, [&](auto field) {
                if (sizeof((table.*field)[0]) >= 4) {
                    obtain(table.*field, static_cast<int>(count), input);
                } else {
                    resize(table.*field, count, input);
                }
            });
        } else {
            resize_all(table, count, input);
            for_each_field(table.extras,
                           [&](auto field) { advise_large_pages(table.*field, count); });
        }
    } catch (const RunFailure&) {
        // Fresh blocks may be gone: add_entry then obtains them all anew.
        if (table.natom == 0) capacity = 0;
        return;
    }
    capacity = count;
}

void fit_table(AtomTable& table, std::string_view input) {
    resize_all(table, static_cast<size_t>(table.natom), input);
}

AtomTable create_table(int natom, std::string_view input, bool extras) {
    AtomTable table;
    table.natom = natom;
    table.extras = extras;
    for_each_field(extras, [&](auto field) { obtain(table.*field, natom, input); });
    // A table filled by hand writes the least decimals.
    if (extras) std::fill_n(table.decimals.get(), natom, uint16_t{0});
    return table;
}

namespace {

// The kept entries after the first dropped one moved down in order, a
// store for every entry and a step only for the kept: where kept and
// dropped entries alternate (the atoms of a side chain in positions A, B
// and C), a branch on each would be mispredicted half the time.
template <class T>
void keep_values(Block<T>& field, size_t first_dropped, const std::vector<char>& keep) {
    if (!field) return;
    T* const values = field.get();
    const char* const kept = keep.data();
    const size_t count = keep.size();
    size_t to = first_dropped;
    for (size_t i = first_dropped; i < count; ++i) {
        values[to] = values[i];
        to += kept[i] != 0;
    }
}

}  // namespace

void keep_entries(AtomTable& table, const std::vector<char>& keep, std::string_view input) {
    size_t first_dropped = 0;
    while (first_dropped < keep.size() && keep[first_dropped]) ++first_dropped;
    const size_t kept =
        first_dropped +
        static_cast<size_t>(std::count_if(keep.begin() + static_cast<std::ptrdiff_t>(first_dropped),
                                          keep.end(), [](char k) { return k != 0; }));
    // The fields are independent: one share of them per part.
    const size_t parts = parts_for_entries(kept - first_dropped);
    run_parts(parts, [&](size_t part) {
        size_t nth = 0;
        for_each_field(table.extras, [&](auto field) {
            if (nth++ % parts == part) keep_values(table.*field, first_dropped, keep);
        });
    });
    table.natom = static_cast<int>(kept);
    fit_table(table, input);
}

void release_table(AtomTable& table) {
    table = AtomTable{};
}
