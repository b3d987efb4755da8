// The rows of the _atom_site loop, read with the fast value reader rather
// than the grammar: a plain file's rows in stretches on every core, a
// compressed file's while another thread inflates it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/mmcif_rows.hpp"
#include "io/input_bytes.hpp"

// The text in order, from the input or from a thread that inflates it
// ahead of the reader.
struct ByteFeed {
    InputBytes input;
    std::string pending;  // read already: handed out before the input
    size_t pending_used = 0;
    struct Ahead;
    std::shared_ptr<Ahead> ahead;  // null when the input is read in place
};

// Up to `capacity` bytes; 0 at the end. Failures of the input (a read
// error, corrupt data) come where the sequential reading would meet them.
size_t read_feed(ByteFeed& feed, char* out, size_t capacity);

// Where the grammar handed the loop over: at its first value.
struct AtomLoopStart {
    long long offset = 0;  // in the text
    long long line = 1;
    bool line_start = false;
    std::vector<int> items;  // of each column, or kNoItem
};

// Reads the loop's rows into `rows` from the text of `input` (plain or
// compressed; its position does not matter). Returns the feed of the text
// from where the loop ends on, for the grammar to go on with; `end_line` is
// the line it starts on. A text that ends its first line early is given a
// blank in front, so that what follows does not start a line.
ByteFeed read_atom_loop(InputBytes& input, const AtomLoopStart& start, AtomRows& rows,
                        long long& end_line);
