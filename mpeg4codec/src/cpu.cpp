// CPUID-based detection of the instruction sets and the model name table.
#include <cstring>
#include <initializer_list>

#include "mrv/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

int NativeHasCpuid() {
#if defined(__x86_64__)
  return 1;  // CPUID is part of x86-64
#elif defined(__i386__)
  return __get_cpuid_max(0, nullptr) != 0;
#else
  return 0;
#endif
}

void NativeCpuid(uint32_t leaf, uint32_t regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
  __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]);
#else
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#endif
}

// mrv_cpu_detect_with takes these operations as a table, so another table can stand in for the
// hardware's CPUID and probes.
const mrv_cpu_ops kNativeOps = {NativeHasCpuid, NativeCpuid, mrv_cpu_probe};

void CopyName(char* name, const char* text) {
  // The name buffer must hold at least 31 bytes: longer texts are cut at 30 characters and always
  // terminated.
  std::strncpy(name, text, 30);
  name[30] = '\0';
}

}  // namespace

const mrv_cpu_ops& mrv_cpu_native_ops() { return kNativeOps; }

void mrv_cpu_name(int family, int model, const char* vendor, char* name) {
  // An unlisted vendor or family leaves the name empty.
  name[0] = '\0';
  if (std::strcmp(vendor, "GenuineIntel") == 0) {
    if (family == 4) {
      static const char* const names[9] = {"INTEL 486DX",  "INTEL 486DX",   "INTEL 486SX",
                                           "INTEL 486DX2", "INTEL 486SL",   "INTEL 486SX2",
                                           "Unknown",      "INTEL 486DX2E", "INTEL 486DX4"};
      // Models 0 to 8 index the table, and any other model gets "Unknown".
      CopyName(name, model >= 0 && model <= 8 ? names[model] : "Unknown");
    } else if (family == 5) {
      CopyName(name, model >= 1 && model <= 3 ? "INTEL Pentium" : model == 4 ? "INTEL Pentium-MMX" : "Unknown");
    } else if (family == 6) {
      const char* text = "Unknown";
      if (model == 1) text = "INTEL Pentium-Pro";
      if (model == 3 || model == 5) text = "INTEL Pentium-II";
      if (model == 6) text = "INTEL Celeron";
      if (model == 7) text = "INTEL Pentium-III";
      CopyName(name, text);
    }
  } else if (std::strcmp(vendor, "AuthenticAMD") == 0) {
    if (family == 4) {
      CopyName(name, "AMD Am486");
    } else if (family == 5) {
      const char* text = "AMD K6-3";  // 9..15
      // Example: model 8 skips the first three tests and gives "AMD K6-2", while model 9 keeps the
      // default.
      if (model <= 3) text = "AMD K5";
      else if (model <= 5) text = "AMD Unknown";
      else if (model <= 7) text = "AMD K6";
      else if (model == 8) text = "AMD K6-2";
      CopyName(name, text);
    } else if (family == 6) {
      CopyName(name, "AMD ATHLON");
    }
  }
  // "CyrixInstead", "CentaurHauls" and every other vendor name nothing.
}

int mrv_cpu_detect_with(const mrv_cpu_ops& ops, mrv_cpu_info* info) {
  // Without CPUID the function returns 0 and leaves info untouched.
  if (!ops.has_cpuid()) return 0;
  uint32_t r[4];
  ops.cpuid(0, r);
  char vendor[13];
  // Leaf 0 gives twelve vendor characters, and the terminator lets mrv_cpu_name compare them with
  // strcmp.
  std::memcpy(vendor, &r[1], 4);  // EBX, EDX, ECX
  std::memcpy(vendor + 4, &r[3], 4);
  std::memcpy(vendor + 8, &r[2], 4);
  vendor[12] = '\0';

  ops.cpuid(1, r);
  const uint32_t signature = r[0], ecx = r[2], edx = r[3];
  unsigned raw = 0;
  if (edx & (1u << 4)) raw |= MRV_CPU_TSC;
  if (edx & (1u << 23)) raw |= MRV_CPU_MMX;
  // A processor with SSE also has the MMX integer extensions, so MMXEXT is set even when there is
  // no extended leaf.
  if (edx & (1u << 25)) raw |= MRV_CPU_SSE | MRV_CPU_MMXEXT;
  if (edx & (1u << 26)) raw |= MRV_CPU_SSE2;
  if (ecx & (1u << 0)) raw |= MRV_CPU_SSE3;
  ops.cpuid(0x80000000u, r);
  // Leaf 0x80000001 is read only when the highest extended leaf reported is above 0x80000000.
  if (r[0] > 0x80000000u) {
    ops.cpuid(0x80000001u, r);
    const uint32_t ext_edx = r[3];
    if (ext_edx & (1u << 31)) raw |= MRV_CPU_3DNOW;
    if (ext_edx & (1u << 30)) raw |= MRV_CPU_3DNOWEXT;
    if (ext_edx & (1u << 22)) raw |= MRV_CPU_MMXEXT;
  }

  unsigned usable = 0;
  // A flag is usable only when CPUID reports it and the probe instruction runs. TSC and 3DNOWEXT
  // are not probed, so they never appear in usable_flags.
  for (unsigned flag : {MRV_CPU_MMX, MRV_CPU_MMXEXT, MRV_CPU_SSE, MRV_CPU_SSE2, MRV_CPU_SSE3, MRV_CPU_3DNOW}) {
    if ((raw & flag) && ops.probe(flag) != 0) usable |= flag;
  }

  if (info != nullptr) {
    std::memset(info, 0, sizeof(*info));
    // Family, model and stepping come from bits 8-11, 4-7 and 0-3, and the extended fields are
    // ignored. Example: signature 0x673 gives family 6, model 7 and stepping 3, which names an
    // Intel part "INTEL Pentium-III".
    info->family = int((signature >> 8) & 15);
    info->model = int((signature >> 4) & 15);
    info->stepping = int(signature & 15);
    info->raw_flags = raw;
    info->usable_flags = usable;
    std::memcpy(info->vendor, vendor, sizeof(vendor));
    mrv_cpu_name(info->family, info->model, info->vendor, info->model_name);
  }
  return 1;
}

int mrv_cpu_detect(mrv_cpu_info* info) { return mrv_cpu_detect_with(kNativeOps, info); }
