// Which entries a copy holds and where its segments end: the one rule that
// every output form follows, whatever the lines look like.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "coords/atom_table.hpp"

// An atom that a copy writes for later copies too, which place it at the
// same spot: written once, with their occupancies added.
struct RaisedOccupancy {
    size_t entry;
    double occupancy;
};

// Which entries a copy holds: all, or those whose chain (or, for mmCIF
// assemblies, label_asym_id) is marked in `keys`; of them, the copy writes
// all but those in `left_out` (atoms an earlier copy writes at the same
// spot), and those in `raised` with that occupancy. Both ascending by entry;
// `written_by`, beside `left_out`, holds the copy (from 0) that writes each
// of them, which the bonds to it reach, and `written_as` the entry that
// copy writes there (itself, or another atom of its residue where the copy
// maps a residue onto itself: a sulfate's oxygens on a two-fold).
struct EntrySelection {
    bool by_asym = false;
    std::vector<char> keys;  // empty: every entry
    std::vector<size_t> left_out;
    std::vector<uint32_t> written_by;
    std::vector<size_t> written_as;
    std::vector<RaisedOccupancy> raised;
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

// Whether the copy leaves selected entry i out: an earlier copy writes it.
inline bool leaves_out(const EntrySelection& selection, size_t i) {
    return std::binary_search(selection.left_out.begin(), selection.left_out.end(), i);
}

// Whether the copy writes entry i.
inline bool writes_entry(const EntrySelection& selection, const AtomTable& table, size_t i) {
    return is_selected(selection, table, i) && !leaves_out(selection, i);
}

// Whether selected entry `next`, the one after selected entry `i`, starts a
// new segment: it does at every change of chain, and in the viewer output
// at every change of piece (a TER record, a label_asym_id).
inline bool starts_segment(const AtomTable& table, size_t i, size_t next) {
    return table.chain[next] != table.chain[i] ||
           (table.extras &&
            (table.asym[next] != table.asym[i] || table.chain_tail[next] != table.chain_tail[i]));
}

// Calls on_entry(i) for every entry i of [begin, end) that the copy writes,
// and on_segment_end(i) right after it where i closes its segment: the next
// written entry before `last` starts a new one, or there is none. Walking
// [first, last) in pieces [begin, end) makes the calls of one walk, so that
// threads can each take a piece (each piece looks for its first selected
// entry afresh: pieces suit copies of every entry).
template <class OnEntry, class OnSegmentEnd>
void walk_segments(const AtomTable& table, const EntrySelection& selection, size_t begin,
                   size_t end, size_t last, OnEntry&& on_entry, OnSegmentEnd&& on_segment_end) {
    if (selection.left_out.empty()) {
        size_t i = next_selected(selection, table, begin, last);
        while (i < end) {
            const size_t next = next_selected(selection, table, i + 1, last);
            on_entry(i);
            if (next == last || starts_segment(table, i, next)) on_segment_end(i);
            i = next;
        }
        return;
    }
    // The next entry left out, held apart from the selection.
    const size_t* skip = std::lower_bound(
        selection.left_out.data(), selection.left_out.data() + selection.left_out.size(), begin);
    const size_t* const skip_end = selection.left_out.data() + selection.left_out.size();
    size_t upcoming = skip != skip_end ? *skip : SIZE_MAX;
    auto next_written = [&](size_t i) {
        for (;; ++i) {
            i = next_selected(selection, table, i, last);
            if (i < upcoming || i == last) return i;
            while (skip != skip_end && *skip < i) ++skip;
            upcoming = skip != skip_end ? *skip : SIZE_MAX;
            if (i != upcoming) return i;
        }
    };
    size_t i = next_written(begin);
    while (i < end) {
        const size_t next = next_written(i + 1);
        on_entry(i);
        if (next == last || starts_segment(table, i, next)) on_segment_end(i);
        i = next;
    }
}
