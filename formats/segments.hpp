// Which entries a copy holds and where its segments end: the one rule that
// every output form follows, whatever the lines look like.
#pragma once

#include <cstddef>
#include <vector>

#include "coords/atom_table.hpp"

// Which entries a copy holds: all, or those whose chain (or, for mmCIF
// assemblies, label_asym_id) is marked in `keys`.
struct EntrySelection {
    bool by_asym = false;
    std::vector<char> keys;  // empty: every entry
};

inline bool is_selected(const EntrySelection& selection, const AtomTable& table, size_t i) {
    if (selection.keys.empty()) return true;
    size_t key = selection.by_asym ? static_cast<size_t>(table.asym[i])
                                   : static_cast<unsigned char>(table.chain[i]);
    return key < selection.keys.size() && selection.keys[key] != 0;
}

// The first selected entry of [i, last), or `last`.
inline size_t next_selected(const EntrySelection& selection, const AtomTable& table, size_t i,
                            size_t last) {
    while (i < last && !is_selected(selection, table, i)) ++i;
    return i;
}

// Whether selected entry `next`, the one after selected entry `i`, starts a
// new segment: it does at every change of chain, and in the viewer output
// at every change of piece (a TER record, a label_asym_id).
inline bool starts_segment(const AtomTable& table, size_t i, size_t next) {
    return table.chain[next] != table.chain[i] ||
           (table.extras &&
            (table.asym[next] != table.asym[i] || table.chain_tail[next] != table.chain_tail[i]));
}

// Calls on_entry(i) for every selected entry i of [begin, end), and
// on_segment_end(i) right after it where i closes its segment: the next
// selected entry before `last` starts a new one, or there is none. Walking
// [first, last) in pieces [begin, end) makes the calls of one walk, so that
// threads can each take a piece (each piece looks for its first selected
// entry afresh: pieces suit copies of every entry).
template <class OnEntry, class OnSegmentEnd>
void walk_segments(const AtomTable& table, const EntrySelection& selection, size_t begin,
                   size_t end, size_t last, OnEntry&& on_entry, OnSegmentEnd&& on_segment_end) {
    size_t i = next_selected(selection, table, begin, last);
    while (i < end) {
        const size_t next = next_selected(selection, table, i + 1, last);
        on_entry(i);
        if (next == last || starts_segment(table, i, next)) on_segment_end(i);
        i = next;
    }
}
