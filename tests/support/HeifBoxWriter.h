// The library's box writer under the names the HEIF tests use, and a walker of the boxes of a written file.
#pragma once

#include <cstddef>
#include <vector>

#include "corvel/CorvelBox.h"

namespace heiftest {

using android::corvel::box;
using android::corvel::Box;
using android::corvel::Bytes;
using android::corvel::fullBox;

// Byte offsets of every box start and end in a serialized file, found by walking the tree.
std::vector<size_t> boxBoundaries(const Bytes& file);

}  // namespace heiftest
