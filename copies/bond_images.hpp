// Which copy holds the symmetry image that a bond reaches: links between
// copies of the crystal, its neighbours, an assembly or NCS.
#pragma once

#include <vector>

#include "coords/bonds.hpp"
#include "copies/copies.hpp"
#include "copies/header_records.hpp"

// For each copy and each image of `bonds`, copy by copy, the index of the
// copy whose operator is the copy's applied after the image's (compared in
// Cartesian coordinates through the cell), or -1 where no copy is. Empty
// where the bonds reach no image; all -1 where the file gives no space
// group operations (or the image's operation is not among them).
std::vector<int> image_copies(const HeaderRecords& records, const Bonds& bonds,
                              const std::vector<Copy>& copies);
