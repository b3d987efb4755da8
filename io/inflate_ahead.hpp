// A compressed input inflated on a thread of its own, ahead of its reader,
// so that inflating and reading take a core each.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "io/input_bytes.hpp"

// Takes `gzip` over and starts inflating it; null (and `gzip` left as it
// was) where the thread cannot start.
InflateAhead* start_inflate_ahead(std::unique_ptr<GzipStream, GzipStreamDeleter>& gzip);

// Stops the thread and gives the stream back, at some place after what
// read_ahead has handed out.
std::unique_ptr<GzipStream, GzipStreamDeleter> stop_inflate_ahead(InflateAhead* ahead);

// Up to `capacity` bytes, as read_gzip gives them: 0 at the end. A failure
// of the stream (a read error, corrupt data) comes where the reader reaches
// it, as though it had inflated the text itself.
size_t read_ahead(InflateAhead& ahead, char* out, size_t capacity);
