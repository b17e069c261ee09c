// The row traversal that every colour converter shares: pairs of packed
// rows that share one chroma row (rows 2k and 2k+1 progressive; 4k and 4k+2,
// 4k+1 and 4k+3 interlaced), the packed side mirrored by vflip.
#pragma once

#include <cstddef>

namespace mrv_colour {

// The rows of one step that share a chroma row; `second` is -1 when the
// picture has no such row.
struct RowPair {
  int first;
  int second;
  int chroma;
};

// Calls visit(RowPair) for every pair of packed rows in traversal order.
template <bool kInterlaced, typename Visit>
void ForEachRowPair(int height, Visit visit) {
  auto pair = [height](int first, int second, int chroma) {
    return RowPair{first, second < height ? second : -1, chroma};
  };
  if (!kInterlaced) {
    for (int k = 0; 2 * k < height; ++k) visit(pair(2 * k, 2 * k + 1, k));
    return;
  }
  for (int k = 0; 4 * k < height; ++k) {
    visit(pair(4 * k, 4 * k + 2, 2 * k));
    if (4 * k + 1 < height) visit(pair(4 * k + 1, 4 * k + 3, 2 * k + 1));
  }
}

// The packed side starts at its last row when mirrored.
template <typename Byte>
Byte* PackedRow(Byte* packed, int packed_stride, int height, int row, int vflip) {
  return packed + std::ptrdiff_t(vflip ? height - 1 - row : row) * packed_stride;
}

}  // namespace mrv_colour
