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
#define MRV_COMPARE(type, name) \
  if (a.name != b.name) names.push_back(#name);
  MRV_KERNEL_SLOTS(MRV_COMPARE)
#undef MRV_COMPARE
  return names;
}

std::vector<std::string> EmptySlots(const mrv_kernel_table& t) {
  std::vector<std::string> names;
#define MRV_EMPTY(type, name) \
  if (t.name == nullptr) names.push_back(#name);
  MRV_KERNEL_SLOTS(MRV_EMPTY)
#undef MRV_EMPTY
  return names;
}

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
  mrv_init_kernels(MRV_CPU_MMX);
  mrv_init_kernels(MRV_CPU_TSC);
  EXPECT_EQ(Differences(Published(), Portable()), std::vector<std::string>());
  EXPECT_EQ(Published().emms, &mrv_emms_c);
}

TEST(Kernels, EachSetOverwritesOnlyItsSlots) {
  mrv_init_kernels(MRV_CPU_MMX);
  EXPECT_EQ(Differences(Published(), Portable()),
            (std::vector<std::string>{"emms", "idct", "fdct", "dequant_intra", "quant_inter", "dequant_inter",
                                      "quant_intra"}));
  EXPECT_EQ(Published().emms, &mrv_emms_mmx);
  // Sets without variants of their own keep what the portable set holds.
  for (unsigned flags : {unsigned(MRV_CPU_SSE), unsigned(MRV_CPU_3DNOW), unsigned(MRV_CPU_3DNOWEXT)}) {
    mrv_init_kernels(flags);
    EXPECT_EQ(Differences(Published(), Portable()), std::vector<std::string>()) << flags;
  }
}

TEST(Kernels, DetectionChoosesForThisProcessor) {
  mrv_cpu_info info;
  ASSERT_EQ(mrv_cpu_detect(&info), 1);
  mrv_kernel_table expected;
  mrv_kernels_choose(info.usable_flags, &expected);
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
        mrv_init_kernels(t % 2 == 0 ? 0u : unsigned(MRV_CPU_MMX));
        mrv_register_all();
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
  EXPECT_EQ(listed, 2);
}

}  // namespace
