// The copies of an output as --report gives them: what the PyMOL extension
// selects and colours, read as data.
#pragma once

#include <string>
#include <vector>

// A segment as PyMOL reads it: its identifier (segi), its chain, its atoms.
struct ReportedSegment {
    std::string id;
    std::string chain;
    long long atoms = 0;
};

// A copy of the first model: its atoms follow those of the copies before it
// in the file, its segments in file order (none known for the dialogue's
// records).
struct ReportedCopy {
    std::string made_by;
    long long atoms = 0;
    std::vector<ReportedSegment> segments;
};
