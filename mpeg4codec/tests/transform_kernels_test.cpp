// Which transform and quantisation variants each combination of
// instruction sets installs.
#include <gtest/gtest.h>

#include "mrv/cpu.h"
#include "mrv/kernels.h"
#include "transform_kernels.h"

namespace {

struct Choice {
  unsigned flags;
  mrv_idct_fn* idct;
  mrv_fdct_fn* fdct;
  mrv_quant_fn* quant_intra;
  mrv_quant_fn* quant_inter;
  mrv_quant_fn* dequant_intra;
  mrv_quant_fn* dequant_inter;
};

TEST(TransformKernels, EachSetInstallsItsVariantsOverTheLowerOnes) {
  const unsigned all = MRV_CPU_MMX | MRV_CPU_MMXEXT | MRV_CPU_SSE2 | MRV_CPU_SSE3;
  const Choice choices[] = {
      {MRV_CPU_TSC, mrv_idct_c, mrv_fdct_c, mrv_quant_intra_c, mrv_quant_inter_c, mrv_dequant_intra_c,
       mrv_dequant_inter_c},
      {MRV_CPU_MMX, mrv_idct_mmx, mrv_fdct_mmx, mrv_quant_intra_mmx, mrv_quant_inter_mmx, mrv_dequant_intra_mmx,
       mrv_dequant_inter_mmx},
      // MMXEXT has no quantisers: alone it leaves the portable ones.
      {MRV_CPU_MMXEXT, mrv_idct_mmxext, mrv_fdct_mmxext, mrv_quant_intra_c, mrv_quant_inter_c,
       mrv_dequant_intra_mmxext, mrv_dequant_inter_mmxext},
      {MRV_CPU_MMX | MRV_CPU_MMXEXT, mrv_idct_mmxext, mrv_fdct_mmxext, mrv_quant_intra_mmx, mrv_quant_inter_mmx,
       mrv_dequant_intra_mmxext, mrv_dequant_inter_mmxext},
      {MRV_CPU_SSE2, mrv_idct_sse2, mrv_fdct_sse2, mrv_quant_intra_sse2, mrv_quant_inter_sse2,
       mrv_dequant_intra_sse2, mrv_dequant_inter_sse2},
      {all, mrv_idct_sse2, mrv_fdct_sse2, mrv_quant_intra_sse2, mrv_quant_inter_sse2, mrv_dequant_intra_sse2,
       mrv_dequant_inter_sse2},
      // Sets without transform variants change none of these slots.
      {MRV_CPU_SSE3, mrv_idct_c, mrv_fdct_c, mrv_quant_intra_c, mrv_quant_inter_c, mrv_dequant_intra_c,
       mrv_dequant_inter_c},
      {MRV_CPU_SSE | MRV_CPU_3DNOW | MRV_CPU_3DNOWEXT, mrv_idct_c, mrv_fdct_c, mrv_quant_intra_c, mrv_quant_inter_c,
       mrv_dequant_intra_c, mrv_dequant_inter_c},
  };
  for (const Choice& c : choices) {
    mrv_kernel_table t;
    mrv_kernels_choose(c.flags, &t);
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    EXPECT_EQ(t.idct, c.idct);
    EXPECT_EQ(t.fdct, c.fdct);
    EXPECT_EQ(t.quant_intra, c.quant_intra);
    EXPECT_EQ(t.quant_inter, c.quant_inter);
    EXPECT_EQ(t.dequant_intra, c.dequant_intra);
    EXPECT_EQ(t.dequant_inter, c.dequant_inter);
    EXPECT_EQ(t.quant_dequant_inter, mrv_quant_dequant_inter_c) << "nothing reads it; portable only";
  }
}

}  // namespace
