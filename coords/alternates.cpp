#include "coords/alternates.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "base/parts.hpp"
#include "coords/record_rules.hpp"

namespace {

// Model, chain, residue number and insertion code, packed so that telling
// residues apart costs two comparisons.
struct ResidueKey {
    uint64_t numbers;
    uint64_t chain;
    bool operator==(const ResidueKey&) const = default;
};

ResidueKey residue_key(const AtomTable& table, size_t i) {
    ResidueKey key;
    key.numbers = static_cast<uint64_t>(static_cast<uint32_t>(table.model[i])) << 32 |
                  static_cast<uint32_t>(table.residue_number[i]);
    uint32_t tail = 0;
    std::memcpy(&tail, table.chain_tail[i].data(), 3);
    key.chain = static_cast<unsigned char>(table.chain[i]) |
                static_cast<uint64_t>(static_cast<unsigned char>(table.icode[i])) << 8 |
                static_cast<uint64_t>(tail) << 16;
    return key;
}

uint64_t hash_of(const ResidueKey& key) {
    uint64_t h = key.numbers * 0x9E3779B97F4A7C15ULL ^ key.chain * 0xC2B2AE3D27D4EB4FULL;
    return h ^ h >> 29;
}

// The residues that have entries at other positions than blank and A, each
// a group of the runs that the file gives it in: open addressing, as there
// are few of them and every residue of the file is looked up.
class GroupIndex {
  public:
    explicit GroupIndex(size_t residues) {
        size_t size = 16;
        while (size < 2 * residues) size *= 2;
        slots_.resize(size);
        mask_ = size - 1;
    }
    // The group of `key`, or -1; with `add`, `next_group` where it has none.
    int find(const ResidueKey& key, bool add, int next_group) {
        for (size_t at = hash_of(key) & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.group < 0) {
                if (!add) return -1;
                slot = {key, next_group};
                return next_group;
            }
            if (slot.key == key) return slot.group;
        }
    }

  private:
    struct Slot {
        ResidueKey key{};
        int group = -1;
    };
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

// A run of consecutive entries of one residue, where alternates sit.
struct Run {
    uint32_t begin, end;
    int group;    // of the residues that have other positions, or -1
    int next;     // the next run of its group, or -1
    bool others;  // it has entries at other positions than blank and A
};

uint32_t name_bits(const AtomTable& table, size_t i) {
    uint32_t bits;
    std::memcpy(&bits, table.atom_name[i].data(), 4);
    return bits;
}

// The residue name with its tail: residues of another kind in another
// position are told apart by it.
uint64_t kind_bits(const AtomTable& table, size_t i) {
    uint64_t bits = 0;
    std::memcpy(&bits, table.residue_name[i].data(), 3);
    std::memcpy(reinterpret_cast<char*>(&bits) + 3, table.residue_name_tail[i].data(), 2);
    return bits;
}

// Scratch kept from residue to residue.
struct Scratch {
    std::vector<size_t> entries;
    std::vector<uint32_t> names;
};

// One residue, its entries in file order in `scratch.entries`: its chosen
// position is blank and A where it has one, else its first listed; an atom
// missing there is taken from its first listed other position, but only
// where the residue is of the same kind in that position (a SER's OG is not
// added to a PRO). Marks the entries taken in `keep` (the usual positions
// are marked already) and returns how many come from a position other than
// blank and A.
long long choose_in(const AtomTable& table, std::vector<char>& keep, Scratch& scratch) {
    const std::vector<size_t>& entries = scratch.entries;
    size_t chosen = entries.front();
    for (size_t i : entries) {
        if (is_usual_position(table.altloc[i])) {
            chosen = i;
            break;
        }
    }
    const bool usual = is_usual_position(table.altloc[chosen]);
    const char chosen_altloc = table.altloc[chosen];
    auto in_chosen = [&](size_t i) {
        return usual ? is_usual_position(table.altloc[i]) : table.altloc[i] == chosen_altloc;
    };
    // Few atoms a residue: a look back over its names costs less than a map.
    std::vector<uint32_t>& names = scratch.names;
    names.clear();
    auto named = [&](uint32_t name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    long long from_other = 0;
    for (size_t i : entries) {
        if (!in_chosen(i)) continue;
        const uint32_t name = name_bits(table, i);
        if (!named(name)) names.push_back(name);
        if (!usual) {
            keep[i] = 1;
            ++from_other;
        }
    }
    const uint64_t kind = kind_bits(table, chosen);
    for (size_t i : entries) {
        if (in_chosen(i) || kind_bits(table, i) != kind) continue;
        const uint32_t name = name_bits(table, i);
        if (named(name)) continue;
        names.push_back(name);
        keep[i] = 1;
        ++from_other;
    }
    return from_other;
}

}  // namespace

namespace {

// The runs of entries [from, to), which start and end between residues,
// put from runs[from] on (there are at most to - from), and the usual
// positions marked in `keep`. Returns how many.
size_t find_runs(const AtomTable& table, size_t from, size_t to, Run* runs,
                 std::vector<char>& keep) {
    for (size_t k = from; k < to; ++k) keep[k] = is_usual_position(table.altloc[k]);
    size_t count = 0;
    for (size_t begin = from; begin < to;) {
        const ResidueKey key = residue_key(table, begin);
        size_t end = begin + 1;
        bool others = !keep[begin];
        while (end < to && residue_key(table, end) == key) {
            others = others || !keep[end];
            ++end;
        }
        runs[from + count++] = {static_cast<uint32_t>(begin), static_cast<uint32_t>(end), -1, -1,
                                others};
        begin = end;
    }
    return count;
}

// The share of `count` items that part k of `parts` takes: [begin, end).
size_t share_start(size_t count, size_t parts, size_t k) {
    return count / parts * k + std::min(k, count % parts);
}

}  // namespace

long long choose_positions(AtomTable& table, std::string_view input) {
    const size_t natom = static_cast<size_t>(table.natom);
    // Most files have no other position: nothing to do.
    size_t first = 0;
    while (first < natom && is_usual_position(table.altloc[first])) ++first;
    if (first == natom) return 0;

    // Large tables on every core, in parts cut between residues. The same
    // residue: the same model, chain, residue number and insertion code;
    // not the residue name, in which alternate positions may differ.
    const size_t parts = parts_for_entries(natom);
    std::vector<size_t> cuts(parts + 1, natom);
    cuts[0] = 0;
    for (size_t k = 1; k < parts; ++k) {
        size_t cut = std::max(cuts[k - 1], share_start(natom, parts, k));
        while (cut > 0 && cut < natom && residue_key(table, cut) == residue_key(table, cut - 1)) {
            ++cut;
        }
        cuts[k] = cut;
    }
    // Each part's runs from the place of its first entry on: only the
    // pages used are ever touched.
    std::vector<char> keep(natom);
    Block<Run> runs(static_cast<Run*>(std::malloc(natom * sizeof(Run))));
    if (!runs) throw std::bad_alloc();
    std::vector<size_t> run_ends(parts);
    run_parts_passing_failure(parts, [&](size_t k) {
        run_ends[k] = cuts[k] + find_runs(table, cuts[k], cuts[k + 1], runs.get(), keep);
    });
    auto each_run = [&](size_t k, auto&& visit) {
        for (size_t r = cuts[k]; r < run_ends[k]; ++r) visit(runs[r], r);
    };
    size_t with_others = 0;
    for (size_t k = 0; k < parts; ++k) {
        each_run(k, [&](const Run& run, size_t) { with_others += run.others; });
    }

    // A residue whose entries the file gives in several runs (all of its A
    // positions, later its B ones) is decided over all of them.
    GroupIndex index(with_others);
    int groups = 0;
    for (size_t k = 0; k < parts; ++k) {
        each_run(k, [&](Run& run, size_t) {
            if (!run.others) return;
            run.group = index.find(residue_key(table, run.begin), true, groups);
            if (run.group == groups) ++groups;
        });
    }
    run_parts_passing_failure(parts, [&](size_t k) {
        each_run(k, [&](Run& run, size_t) {
            if (!run.others) run.group = index.find(residue_key(table, run.begin), false, 0);
        });
    });
    std::vector<int> first_run(static_cast<size_t>(groups), -1);
    for (size_t k = 0; k < parts; ++k) {
        each_run(k, [&](Run& run, size_t r) {
            if (run.group < 0) return;
            int& head = first_run[static_cast<size_t>(run.group)];
            run.next = head;
            head = static_cast<int>(r);
        });
    }

    std::vector<long long> from_other(parts, 0);
    run_parts_passing_failure(parts, [&](size_t k) {
        Scratch scratch;
        std::vector<int> group_runs;
        const size_t count = first_run.size();
        for (size_t g = share_start(count, parts, k); g < share_start(count, parts, k + 1); ++g) {
            // Its runs in file order give its entries in file order.
            group_runs.clear();
            for (int r = first_run[g]; r >= 0; r = runs[static_cast<size_t>(r)].next) {
                group_runs.push_back(r);
            }
            std::sort(group_runs.begin(), group_runs.end());
            scratch.entries.clear();
            for (int r : group_runs) {
                const Run& run = runs[static_cast<size_t>(r)];
                for (size_t i = run.begin; i < run.end; ++i) scratch.entries.push_back(i);
            }
            from_other[k] += choose_in(table, keep, scratch);
        }
    });
    keep_entries(table, keep, input);
    long long total = 0;
    for (long long count : from_other) total += count;
    return total;
}
