// Letting go of a file whose last reference costs time: a replaced output's
// pages are freed when its last descriptor closes, which for a large file
// takes as long as a tenth of a run.
#pragma once

// Closes `fd` in a process of its own that no one waits for, so that the
// freeing happens beside this process and after it: its own copy closes at
// once, and the caller goes on. Where no process can be made, closes it here.
void close_in_background(int fd);
