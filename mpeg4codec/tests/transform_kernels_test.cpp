// Which transform and quantisation variants each combination of
// instruction sets installs, and that the MMX and MMXEXT ones leave no MMX
// state behind them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mrv/cpu.h"
#include "mrv/kernels.h"
#include "kernel_tiers.h"
#include "x86/transform_kernels.h"

namespace {

// The slots the table chooser is expected to fill for one set of instruction-set flags.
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
  // SSE3 adds no transform variants, so the full set expects the SSE2 ones.
  const unsigned all = MRV_CPU_MMX | MRV_CPU_MMXEXT | MRV_CPU_SSE2 | MRV_CPU_SSE3;
  // MRV_CPU_TSC names no transform kernels, so it must yield the portable slots.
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
  // Each set is chosen into a local table of its own.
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

// True when every x87 register is tagged empty, as after EMMS; any MMX
// instruction tags them all valid.
bool NoMmxState() {
  // Layout of the 28-byte x87 environment that fnstenv stores: control, status and tag words, each
  // padded to 32 bits, then four 32-bit pointer fields.
  struct {
    uint16_t control, unused0, status, unused1, tags, unused2;
    uint32_t pointers[4];
  } env;
  __asm__ volatile("fnstenv %0" : "=m"(env));
  __asm__ volatile("fldenv %0" : : "m"(env));  // fnstenv masks the exceptions
  // The tag word holds two bits for each of the eight registers, and 11 means empty. All eight
  // empty sets all 16 bits.
  return env.tags == 0xFFFF;
}

TEST(TransformKernels, MmxVariantsLeaveNoMmxState) {
  // Without usable MMX, neither the probe nor the kernels can run.
  if (!(mrvtest::UsableCpuFlags() & MRV_CPU_MMX)) GTEST_SKIP() << "no MMX";
  // Touching mm0 tags every register valid. The probe must then report state, which shows it can
  // detect what a kernel leaves.
  __asm__ volatile("pxor %%mm0, %%mm0" ::: "mm0");
  EXPECT_FALSE(NoMmxState()) << "the probe sees the state an MMX instruction leaves";
  __asm__ volatile("emms");
  ASSERT_TRUE(NoMmxState());

  // Aligned to 16 bytes, with a DC and one AC value set so that each kernel works on nonzero
  // input.
  alignas(16) int16_t block[64] = {};
  alignas(16) int16_t out[64];
  block[0] = 64;
  block[9] = -100;
  const struct {
    const char* name;
    mrv_idct_fn* transform;
    mrv_quant_fn* quantiser;
  } kernels[] = {
      {"idct mmx", mrv_idct_mmx, nullptr},           {"idct mmxext", mrv_idct_mmxext, nullptr},
      {"fdct mmx", mrv_fdct_mmx, nullptr},           {"fdct mmxext", mrv_fdct_mmxext, nullptr},
      {"quant_intra mmx", nullptr, mrv_quant_intra_mmx}, {"quant_inter mmx", nullptr, mrv_quant_inter_mmx},
      {"dequant_intra mmx", nullptr, mrv_dequant_intra_mmx}, {"dequant_inter mmx", nullptr, mrv_dequant_inter_mmx},
      {"dequant_intra mmxext", nullptr, mrv_dequant_intra_mmxext},
      {"dequant_inter mmxext", nullptr, mrv_dequant_inter_mmxext},
  };
  for (const auto& k : kernels) {
    // MMXEXT variants run only where that set is usable.
    if (std::string(k.name).find("mmxext") != std::string::npos && !(mrvtest::UsableCpuFlags() & MRV_CPU_MMXEXT)) {
      continue;
    }
    if (k.transform != nullptr) {
      k.transform(block);
    } else {
      // The quantisers read from block and write to out, so block keeps its values for the kernels
      // that follow.
      k.quantiser(out, block, 5);
    }
    // Each kernel must clear the MMX state itself before returning.
    EXPECT_TRUE(NoMmxState()) << k.name;
    // Cleared here so that one failing kernel's state cannot fail the checks of the kernels after
    // it.
    __asm__ volatile("emms");
  }
}

}  // namespace
