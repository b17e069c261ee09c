// Test support: the instruction-set tiers of the kernel table, as a
// processor that has each tier and all below it would choose them, and the
// distinct variants a slot holds across the tiers this processor can run.
#pragma once

#include <string>
#include <vector>

#include "mrv/cpu.h"
#include "mrv/kernels.h"

namespace mrvtest {

struct KernelTier {
  const char* name;
  unsigned flags;  // this tier's set and every set below it
};

inline const std::vector<KernelTier>& KernelTiers() {
  static const std::vector<KernelTier> tiers = {
      {"c", 0},
      {"mmx", MRV_CPU_MMX},
      {"mmxext", MRV_CPU_MMX | MRV_CPU_MMXEXT},
      {"sse2", MRV_CPU_MMX | MRV_CPU_MMXEXT | MRV_CPU_SSE2},
      {"sse3", MRV_CPU_MMX | MRV_CPU_MMXEXT | MRV_CPU_SSE2 | MRV_CPU_SSE3},
  };
  return tiers;
}

inline unsigned UsableCpuFlags() {
  static const unsigned flags = [] {
    mrv_cpu_info info;
    return mrv_cpu_detect(&info) ? info.usable_flags : 0u;
  }();
  return flags;
}

inline bool TierUsable(const KernelTier& tier) { return (tier.flags & ~UsableCpuFlags()) == 0; }

inline mrv_kernel_table TableOf(unsigned flags) {
  mrv_kernel_table table;
  mrv_kernels_choose(flags, &table);
  return table;
}

// A slot's variant, named after the lowest tier that installs it.
template <typename F>
struct KernelVariant {
  std::string name;
  F* kernel;
};

// Every distinct variant of a slot across the usable tiers, the portable
// one first: Variants(&mrv_kernel_table::idct).
template <typename F>
std::vector<KernelVariant<F>> Variants(F* mrv_kernel_table::*slot) {
  std::vector<KernelVariant<F>> variants;
  for (const KernelTier& tier : KernelTiers()) {
    if (!TierUsable(tier)) continue;
    F* kernel = TableOf(tier.flags).*slot;
    bool known = false;
    for (const auto& variant : variants) known = known || variant.kernel == kernel;
    if (!known) variants.push_back({tier.name, kernel});
  }
  return variants;
}

}  // namespace mrvtest
