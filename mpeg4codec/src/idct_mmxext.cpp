// The MMXEXT inverse DCT: the MMX arithmetic with word shuffles in place of
// unpacking; bit-identical to the MMX variant.
#include "dct_fixed64.h"
#include "transform_kernels.h"

__attribute__((target("sse"))) void mrv_idct_mmxext(int16_t* block) {
  mrv_dct_fixed::Idct64<mrv_dct_fixed::MmxExtShuffles>(block);
}
