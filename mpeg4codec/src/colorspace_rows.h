// The row traversal that every colour converter shares: pairs of packed
// rows that share one chroma row (rows 2k and 2k+1 progressive; 4k and 4k+2,
// 4k+1 and 4k+3 interlaced), the packed side mirrored by vflip.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mrv/kernels.h"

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

// A row of a processor-specific output form: `width` pixels, a multiple of
// its group of pixels.
using OutputRow = void (*)(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width);
// Both packed rows of a RowPair at once, which share the chroma rows u and
// v; out1 and y1 are null when the pair has no second row.
using OutputRowPair = void (*)(uint8_t* out0, uint8_t* out1, const uint8_t* y0, const uint8_t* y1,
                               const uint8_t* u, const uint8_t* v, int width);

// An output converter from a row-pair form that takes kGroup pixels a step:
// the whole groups of every pair of rows with kPair, then kDone (which
// leaves the instruction set's state), then any columns that remain with
// the portable form. Through the dispatchers, whose sizes are multiples of
// 16, none remain.
template <OutputRowPair kPair, int kGroup, int kBytes, bool kInterlaced, void (*kDone)(), mrv_output_convert_fn* kPortable>
void OutputByRowPairs(uint8_t* packed, int packed_stride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                      int y_stride, int uv_stride, int width, int height, int vflip) {
  const int whole = width > 0 ? width / kGroup * kGroup : 0;
  if (whole > 0) {
    ForEachRowPair<kInterlaced>(height, [&](const RowPair& rows) {
      const bool second = rows.second >= 0;
      kPair(PackedRow(packed, packed_stride, height, rows.first, vflip),
            second ? PackedRow(packed, packed_stride, height, rows.second, vflip) : nullptr,
            y + std::ptrdiff_t(rows.first) * y_stride, second ? y + std::ptrdiff_t(rows.second) * y_stride : nullptr,
            u + std::ptrdiff_t(rows.chroma) * uv_stride, v + std::ptrdiff_t(rows.chroma) * uv_stride, whole);
    });
    kDone();
  }
  if (whole < width) {
    kPortable(packed + kBytes * whole, packed_stride, y + whole, u + whole / 2, v + whole / 2, y_stride, uv_stride,
              width - whole, height, vflip);
  }
}

// A row-pair form made of a row form, row by row.
template <OutputRow kRow>
void EachRowOfPair(uint8_t* out0, uint8_t* out1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                   const uint8_t* v, int width) {
  kRow(out0, y0, u, v, width);
  if (out1 != nullptr) kRow(out1, y1, u, v, width);
}

// An output converter from a row form, as OutputByRowPairs.
template <OutputRow kRow, int kGroup, int kBytes, bool kInterlaced, void (*kDone)(), mrv_output_convert_fn* kPortable>
constexpr mrv_output_convert_fn* OutputByGroups =
    OutputByRowPairs<EachRowOfPair<kRow>, kGroup, kBytes, kInterlaced, kDone, kPortable>;

}  // namespace mrv_colour
