// Choosing and publishing the kernel table.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mrv/codec.h"
#include "mrv/cpu.h"
#include "mrv/kernels.h"

namespace {

// The slots in which two tables differ.
std::vector<std::string> Differences(const mrv_kernel_table& a, const mrv_kernel_table& b) {
  std::vector<std::string> names;
// MRV_KERNEL_SLOTS expands the macro once for each slot, so every slot is compared and the
// differing names come out in slot order.
#define MRV_COMPARE(type, name) \
  if (a.name != b.name) names.push_back(#name);
  MRV_KERNEL_SLOTS(MRV_COMPARE)
#undef MRV_COMPARE
  return names;
}

std::vector<std::string> EmptySlots(const mrv_kernel_table& t) {
  std::vector<std::string> names;
// The same per-slot expansion, listing each slot that holds a null pointer; an empty result means
// the table is complete.
#define MRV_EMPTY(type, name) \
  if (t.name == nullptr) names.push_back(#name);
  MRV_KERNEL_SLOTS(MRV_EMPTY)
#undef MRV_EMPTY
  return names;
}

// Portable() and Published() return local tables by value: the first filled by
// mrv_kernels_portable, the second with what mrv_kernels_snapshot takes from the published table.
mrv_kernel_table Portable() {
  mrv_kernel_table t;
  mrv_kernels_portable(&t);
  return t;
}

mrv_kernel_table Published() {
  mrv_kernel_table t;
  mrv_kernels_snapshot(&t);
  return t;
}

TEST(Kernels, EverySlotIsFilledFromLoadOn) { EXPECT_EQ(EmptySlots(Published()), std::vector<std::string>()); }

TEST(Kernels, TimeStampCounterAloneGivesThePortableTable) {
  // MMX is published first, so the portable result after TSC shows that each call rebuilds the
  // whole table instead of adding to the previous one. TSC installs no variants, and emms stays
  // the portable one.
  mrv_init_kernels(MRV_CPU_MMX);
  mrv_init_kernels(MRV_CPU_TSC);
  EXPECT_EQ(Differences(Published(), Portable()), std::vector<std::string>());
  EXPECT_EQ(Published().emms, &mrv_emms_c);
}

// The coefficient slots (transforms and quantisers) are left out here: the
// pixel slots of each instruction set alone, over the portable table.
std::vector<std::string> PixelDifferences(const mrv_kernel_table& a, const mrv_kernel_table& b) {
  std::vector<std::string> names;
  for (const std::string& name : Differences(a, b)) {
    // This drops idct, fdct and every name containing "quant", such as dequant_intra and
    // dequant_inter, so only pixel slots remain.
    if (name != "idct" && name != "fdct" && name.find("quant") == std::string::npos) names.push_back(name);
  }
  return names;
}

TEST(Kernels, EachSetOverwritesOnlyItsSlots) {
  const struct {
    unsigned flags;
    std::vector<std::string> slots;
  } cases[] = {
      {MRV_CPU_MMX,
       {"emms", "interpolate8x8_h", "interpolate8x8_v", "interpolate8x8_hv", "interpolate16x16_h",
        "interpolate16x16_v", "interpolate16x16_hv", "enc_interpolate8x8_h", "enc_interpolate8x8_v",
        "enc_interpolate8x8_hv", "enc_interpolate16x16_h", "enc_interpolate16x16_v", "enc_interpolate16x16_hv",
        "add_residual8x8", "sub_prediction8x8", "sad8", "dev16", "sad16", "transfer_8to16copy",
        "transfer_16to8copy", "copy8x8", "transfer_8to16copy_b", "transfer_8to16_line", "transfer_8to16_line_b",
        "transfer_16to8copy_max255", "transfer_16to8_line", "transfer_16to8_line_max255", "planar_to_yuyv",
        "planar_to_yuyvi", "planar_to_uyvy", "planar_to_uyvyi", "planar_to_bgr", "planar_to_bgra",
        "yuyv_to_planar", "uyvy_to_planar", "bgr_to_planar", "bgra_to_planar"}},
      {MRV_CPU_MMXEXT,
       {"interpolate8x8_h", "interpolate8x8_v", "interpolate8x8_hv", "interpolate16x16_h", "interpolate16x16_v",
        "enc_interpolate8x8_h", "enc_interpolate8x8_v", "enc_interpolate8x8_hv", "enc_interpolate16x16_h",
        "enc_interpolate16x16_v", "sad8", "dev16", "sad16"}},
      // The SSE2 16x16 interpolations go into the encoder's slots only.
      {MRV_CPU_SSE2,
       {"interpolate8x8_h_rnd1", "interpolate8x8_v_rnd1", "interpolate8x8_hv_rnd1", "interpolate16x16_h_rnd1",
        "interpolate16x16_v_rnd1", "interpolate16x16_hv_rnd1", "enc_interpolate16x16_h", "enc_interpolate16x16_v",
        "enc_interpolate16x16_hv", "dev16", "sad16", "planar_to_yuyv", "planar_to_yuyvi", "planar_to_uyvy",
        "planar_to_uyvyi", "frame_average_add", "frame_average_remove", "frame_average_update",
        "frame_average_div4", "frame_average_div5", "frame_average_update_div5", "change_map"}},
      {MRV_CPU_SSE3,
       {"interpolate16x16_h", "interpolate16x16_v", "interpolate16x16_hv", "enc_interpolate16x16_h",
        "enc_interpolate16x16_v", "enc_interpolate16x16_hv", "sad16"}},
      // Sets without variants of their own keep what the portable set holds.
      {MRV_CPU_SSE, {}},
      {MRV_CPU_3DNOW, {}},
      {MRV_CPU_3DNOWEXT, {}},
  };
  // Each case expects only its own set's slots, so a later case passes only if the earlier case's
  // variants were cleared. For example, the SSE case must show none of the SSE3 slots published
  // just before it.
  for (const auto& c : cases) {
    mrv_init_kernels(c.flags);
    EXPECT_EQ(PixelDifferences(Published(), Portable()), c.slots) << "flags " << c.flags;
  }
  // The last case leaves emms portable. Publishing MMX again shows the MMX set replaces emms with
  // its own variant, which the differences above cannot tell apart from other variants.
  mrv_init_kernels(MRV_CPU_MMX);
  EXPECT_EQ(Published().emms, &mrv_emms_mmx);
}

// With every set, each slot holds the variant of the latest set that has one.
TEST(Kernels, LaterSetsOverwriteEarlierOnes) {
  // mrv_kernels_choose fills only the local table, so these comparisons never touch the published
  // one.
  const auto alone = [](unsigned flags) {
    mrv_kernel_table t;
    mrv_kernels_choose(flags, &t);
    return t;
  };
  // With all four sets, sad16 comes from SSE3 even though the MMX, MMXEXT and SSE2 lists all
  // include it. Slots that later sets lack keep the earlier set's variant, such as add_residual8x8
  // from MMX.
  const mrv_kernel_table all = alone(MRV_CPU_MMX | MRV_CPU_MMXEXT | MRV_CPU_SSE2 | MRV_CPU_SSE3);
  EXPECT_EQ(all.sad16, alone(MRV_CPU_SSE3).sad16);
  EXPECT_EQ(all.interpolate16x16_hv, alone(MRV_CPU_SSE3).interpolate16x16_hv);
  EXPECT_EQ(all.interpolate8x8_h, alone(MRV_CPU_MMXEXT).interpolate8x8_h);
  EXPECT_EQ(all.add_residual8x8, alone(MRV_CPU_MMX).add_residual8x8);
  EXPECT_EQ(all.dev16, alone(MRV_CPU_SSE2).dev16);
  EXPECT_EQ(all.sad8, alone(MRV_CPU_MMXEXT).sad8);
  // MMXEXT has no 16x16 hv kernel: without SSE3 the MMX one stays.
  EXPECT_EQ(alone(MRV_CPU_MMX | MRV_CPU_MMXEXT).interpolate16x16_hv, alone(MRV_CPU_MMX).interpolate16x16_hv);
}

TEST(Kernels, DetectionChoosesForThisProcessor) {
  mrv_cpu_info info;
  ASSERT_EQ(mrv_cpu_detect(&info), 1);
  mrv_kernel_table expected;
  mrv_kernels_choose(info.usable_flags, &expected);
  // A flag value of 0 asks for detection, unlike TSC alone, which gives the portable table. The
  // published result must match a table chosen from the detected usable flags.
  mrv_init_kernels(0);
  EXPECT_EQ(Differences(Published(), expected), std::vector<std::string>());
  mrv_kernels.emms();  // callable at any time
  mrv_release_kernels();
}

// Several decoder opens at once: each chooses kernels and registers while
// the others call kernels.
TEST(KernelChoiceThreads, ConcurrentOpensAgree) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        // Even threads publish the detected table and odd threads publish the MMX one, so the
        // final table depends on which thread wrote last. For that reason only completeness is
        // checked afterwards.
        mrv_init_kernels(t % 2 == 0 ? 0u : unsigned(MRV_CPU_MMX));
        mrv_register_all();
        // emms is called while other threads republish, so every read of the slot during a rebuild
        // must find a callable kernel.
        mrv_kernels.emms();
        mrv_codec_context ctx{};
        ctx.codec_id = MRV_ID_MPEG4_DECODER;
        if (mrv_open(&ctx) == 0) mrv_close(&ctx);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(EmptySlots(Published()), std::vector<std::string>());
  int listed = 0;
  for (const mrv_codec* c = mrv_first_codec(); c != nullptr; c = c->next) ++listed;
  // Registration runs 800 times, yet exactly two codecs are listed, so repeated or concurrent
  // mrv_register_all calls must not add duplicates to the chain.
  EXPECT_EQ(listed, 2);
}

}  // namespace
