// The whole fixed-point transforms in 64-bit registers: the row pass of
// dct_rows64.h and the column pass of dct_columns.h over two halves of four
// columns. The MMX and MMXEXT kernel files instantiate them with their own
// word rearrangement.
#pragma once

#include "dct_columns.h"
#include "dct_rows64.h"

namespace mrv_dct_fixed {

template <class Shuffles>
inline void Idct64(int16_t* block) {
  using W = mrv_simd::MmxWords;
  static constexpr IdctRows64 kRows = MakeIdctRows64();
  for (int r = 0; r < 8; ++r) IdctRow64<Shuffles>(block + 8 * r, kRows.w[kRowMatrixOf[r]], kRowRounder[r]);
  for (int half = 0; half < 2; ++half) {
    __m64 x[8];
    for (int k = 0; k < 8; ++k) x[k] = W::Load(block + 8 * k + 4 * half);
    IdctColumns<W, OddSums::kProductFirst>(x);
    for (int k = 0; k < 8; ++k) W::Store(block + 8 * k + 4 * half, x[k]);
  }
  W::Done();
}

template <class Shuffles>
inline void Fdct64(int16_t* block) {
  using W = mrv_simd::MmxWords;
  static constexpr FdctRows64 kRows = MakeFdctRows64();
  static constexpr ForwardRounders kRounders = MakeForwardRounders();
  for (int half = 0; half < 2; ++half) {
    __m64 x[8];
    for (int k = 0; k < 8; ++k) x[k] = W::Load(block + 8 * k + 4 * half);
    FdctColumns<W>(x);
    for (int k = 0; k < 8; ++k) W::Store(block + 8 * k + 4 * half, x[k]);
  }
  for (int r = 0; r < 8; ++r) FdctRow64<Shuffles>(block + 8 * r, kRows.w[kRowMatrixOf[r]], kRounders.w[r]);
  W::Done();
}

}  // namespace mrv_dct_fixed
