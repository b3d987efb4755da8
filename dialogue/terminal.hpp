// Lines on the terminal: every line begins with one blank and is written
// out at once, so that a prompt stands while the program waits.
#pragma once

#include <string_view>

// " " + text + line feed.
void put_line(std::string_view text);

// " " + text + " " + the integer right-justified in 11 columns + line feed.
void put_line(std::string_view text, int value);
