// Choosing and publishing the kernels.
#include <mutex>

#include "mrv/codec.h"
#include "mrv/cpu.h"
#include "mrv/kernels.h"

mrv_kernel_slots mrv_kernels;

namespace {

std::mutex& KernelLock() {
  static std::mutex lock;
  return lock;
}

void PublishLocked(const mrv_kernel_table& table) {
#define MRV_PUBLISH(type, name) mrv_kernels.name.set(table.name);
  MRV_KERNEL_SLOTS(MRV_PUBLISH)
#undef MRV_PUBLISH
}

// The usable instruction sets of this processor, detected on first use.
unsigned DetectedFlags() {
  static const unsigned flags = [] {
    mrv_cpu_info info;
    return mrv_cpu_detect(&info) ? info.usable_flags : 0u;
  }();
  return flags;
}

// The slots hold the portable kernels before anyone chooses.
const bool g_portable_at_load = [] {
  mrv_kernel_table table;
  mrv_kernels_portable(&table);
  std::lock_guard<std::mutex> hold(KernelLock());
  PublishLocked(table);
  return true;
}();

}  // namespace

void mrv_kernels_choose(unsigned cpu_flags, mrv_kernel_table* table) {
  mrv_kernels_portable(table);
  // Each set overwrites the slots it has variants for; SSE and 3DNow! have none.
  if (cpu_flags & MRV_CPU_MMX) mrv_kernels_mmx(table);
  if (cpu_flags & MRV_CPU_MMXEXT) mrv_kernels_mmxext(table);
  if (cpu_flags & MRV_CPU_SSE2) mrv_kernels_sse2(table);
  if (cpu_flags & MRV_CPU_SSE3) mrv_kernels_sse3(table);
}

void mrv_kernels_snapshot(mrv_kernel_table* table) {
#define MRV_SNAPSHOT(type, name) table->name = mrv_kernels.name.get();
  MRV_KERNEL_SLOTS(MRV_SNAPSHOT)
#undef MRV_SNAPSHOT
}

void mrv_init_kernels(unsigned cpu_flags) {
  mrv_kernel_table table;
  mrv_kernels_choose(cpu_flags != 0 ? cpu_flags : DetectedFlags(), &table);
  {
    std::lock_guard<std::mutex> hold(KernelLock());
    PublishLocked(table);
  }
  mrv_kernels.emms();
}

void mrv_release_kernels() {}
