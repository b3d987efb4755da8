// The rows of the _atom_site loop, read with the fast value reader rather
// than the grammar: a plain file's rows in stretches on every core, a
// compressed file's as its input inflates them.
#pragma once

#include <string>
#include <vector>

#include "cif/atom_rows.hpp"
#include "io/input_bytes.hpp"

// The text in order: bytes already read, handed out before the input's
// (which a thread of its own may be inflating).
struct ByteFeed {
    InputBytes input;
    std::string pending;
    size_t pending_used = 0;
};

// Up to `capacity` bytes; 0 at the end. Failures of the input (a read
// error, corrupt data) come where the sequential reading would meet them.
size_t read_feed(ByteFeed& feed, char* out, size_t capacity);

// Where the grammar handed a loop over: at its first value.
struct LoopStart {
    long long offset = -1;  // in the file, when it is plain; else -1
    long long line = 1;
    bool line_start = false;
    std::vector<int> items;  // of each column: the _atom_site item, or kNoItem
};

// Where the loop ended: the feed's next byte is on `line`, and is the
// file's byte `offset` (-1 when unknown).
struct LoopEnd {
    long long line = 0;
    long long offset = -1;
};

// Reads a loop's values from `feed`, which gives the text from the loop's
// first value on: into `rows` as rows of _atom_site, or, without rows, only
// passed over. Leaves `feed` giving the text from the loop's end, with a
// blank in front where that is inside a line, so that what follows does
// not start a line. The values and the loop's end are those of gemmi's
// grammar; its reports for values without their end are given the same.
// `values`, where given for a loop without rows, gets every value's text and
// whether it is null, in order.
struct LoopValues {
    std::vector<std::string> text;
    std::vector<char> null;
};
LoopEnd read_loop(ByteFeed& feed, const LoopStart& start, AtomRows* rows,
                  LoopValues* values = nullptr);
