// Processor detection over a made-up processor, the real illegal-instruction
// probe, and the real detection against the kernel's own report.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mrv/cpu.h"

namespace {

// A processor described by its CPUID leaves and the flags whose probe faults.
struct FakeCpu {
  bool has_cpuid = true;
  // Leaf number to the four registers in EAX, EBX, ECX, EDX order; leaves not present read as
  // zeros.
  std::map<uint32_t, std::array<uint32_t, 4>> leaves;
  // A mask of flags whose probe returns 0; the rest return probe_result.
  unsigned faulting = 0;
  int probe_result = 1;
  // Every leaf read and flag probed, in call order, for the tests to check.
  std::vector<uint32_t> leaves_read;
  std::vector<unsigned> probed;
};
// The ops are captureless lambdas, so they reach the fake through this global; it is set only
// while a detection runs.
FakeCpu* g_fake = nullptr;

// In order: whether CPUID exists, reading a leaf, and probing a flag.
const mrv_cpu_ops kFakeOps = {
    [] { return g_fake->has_cpuid ? 1 : 0; },
    [](uint32_t leaf, uint32_t regs[4]) {
      g_fake->leaves_read.push_back(leaf);
      const auto found = g_fake->leaves.find(leaf);
      for (int i = 0; i < 4; ++i) regs[i] = found == g_fake->leaves.end() ? 0 : found->second[i];
    },
    [](unsigned flag) {
      g_fake->probed.push_back(flag);
      return (g_fake->faulting & flag) ? 0 : g_fake->probe_result;
    },
};

// Vendor text into leaf 0 (EBX, EDX, ECX order).
std::array<uint32_t, 4> VendorLeaf(const char* vendor) {
  // The twelve vendor bytes are split as bytes 0-3 to EBX, 4-7 to EDX and 8-11 to ECX; the text
  // must be at least 12 bytes long.
  std::array<uint32_t, 4> r{};
  std::memcpy(&r[1], vendor, 4);
  std::memcpy(&r[3], vendor + 4, 4);
  std::memcpy(&r[2], vendor + 8, 4);
  return r;
}

constexpr uint32_t kEdxTsc = 1u << 4, kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26;

// Leaf 1 carries the signature in EAX and flags in ECX and EDX, leaf 0x80000000 carries the
// highest extended leaf in EAX, and leaf 0x80000001 carries the extended flags in EDX.
FakeCpu Processor(const char* vendor, uint32_t signature, uint32_t edx, uint32_t ecx, uint32_t max_extended,
                  uint32_t extended_edx) {
  FakeCpu cpu;
  cpu.leaves[0] = VendorLeaf(vendor);
  cpu.leaves[1] = {signature, 0, ecx, edx};
  cpu.leaves[0x80000000u] = {max_extended, 0, 0, 0};
  cpu.leaves[0x80000001u] = {0, 0, 0, extended_edx};
  return cpu;
}

mrv_cpu_info Detect(FakeCpu& cpu) {
  g_fake = &cpu;
  mrv_cpu_info info;
  // The 0x5A fill shows any field that detection left unset.
  std::memset(&info, 0x5A, sizeof(info));
  EXPECT_EQ(mrv_cpu_detect_with(kFakeOps, &info), 1);
  g_fake = nullptr;
  return info;
}

TEST(CpuDetect, NamesTheModel) {
  struct Row {
    const char* vendor;
    int family, model;
    const char* name;
  };
  const Row rows[] = {
      {"GenuineIntel", 4, 0, "INTEL 486DX"},   {"GenuineIntel", 4, 1, "INTEL 486DX"},
      {"GenuineIntel", 4, 2, "INTEL 486SX"},   {"GenuineIntel", 4, 3, "INTEL 486DX2"},
      {"GenuineIntel", 4, 4, "INTEL 486SL"},   {"GenuineIntel", 4, 5, "INTEL 486SX2"},
      {"GenuineIntel", 4, 6, "Unknown"},       {"GenuineIntel", 4, 7, "INTEL 486DX2E"},
      {"GenuineIntel", 4, 8, "INTEL 486DX4"},  {"GenuineIntel", 4, 9, "Unknown"},
      {"GenuineIntel", 5, 2, "INTEL Pentium"}, {"GenuineIntel", 5, 4, "INTEL Pentium-MMX"},
      {"GenuineIntel", 5, 0, "Unknown"},       {"GenuineIntel", 6, 1, "INTEL Pentium-Pro"},
      {"GenuineIntel", 6, 3, "INTEL Pentium-II"}, {"GenuineIntel", 6, 5, "INTEL Pentium-II"},
      {"GenuineIntel", 6, 6, "INTEL Celeron"}, {"GenuineIntel", 6, 7, "INTEL Pentium-III"},
      {"GenuineIntel", 6, 8, "Unknown"},       {"GenuineIntel", 15, 2, ""},
      {"AuthenticAMD", 4, 9, "AMD Am486"},     {"AuthenticAMD", 5, 3, "AMD K5"},
      {"AuthenticAMD", 5, 5, "AMD Unknown"},   {"AuthenticAMD", 5, 6, "AMD K6"},
      {"AuthenticAMD", 5, 8, "AMD K6-2"},      {"AuthenticAMD", 5, 15, "AMD K6-3"},
      {"AuthenticAMD", 6, 0, "AMD ATHLON"},    {"AuthenticAMD", 15, 0, ""},
      {"CyrixInstead", 5, 4, ""},              {"CentaurHauls", 6, 7, ""},
  };
  for (const Row& row : rows) {
    // Filled with 'x', so a name written without its terminator fails the string comparison.
    char name[31];
    std::memset(name, 'x', sizeof(name));
    mrv_cpu_name(row.family, row.model, row.vendor, name);
    EXPECT_STREQ(name, row.name) << row.vendor << " " << row.family << "/" << row.model;
  }
  // Signature 0x0673 decodes as stepping 3, model 7, family 6.
  FakeCpu p3 = Processor("GenuineIntel", 0x0673, kEdxMmx | kEdxSse, 0, 0, 0);
  const mrv_cpu_info info = Detect(p3);
  EXPECT_STREQ(info.vendor, "GenuineIntel");
  EXPECT_EQ(info.family, 6);
  EXPECT_EQ(info.model, 7);
  EXPECT_EQ(info.stepping, 3);
  EXPECT_STREQ(info.model_name, "INTEL Pentium-III");
}

TEST(CpuDetect, ReadsTheExtendedLeafOnlyWhenReported) {
  // Extended EDX bits 31, 30 and 22, which come out below as 3DNow!, its extensions and MMXEXT.
  const uint32_t ext = (1u << 31) | (1u << 30) | (1u << 22);
  // The highest extended leaf is 0x80000000, below 0x80000001, so the extended flags must not be
  // read.
  FakeCpu without = Processor("AuthenticAMD", 0x0622, kEdxMmx, 0, 0x80000000u, ext);
  const mrv_cpu_info a = Detect(without);
  EXPECT_EQ(a.raw_flags, unsigned(MRV_CPU_MMX));
  EXPECT_EQ(std::count(without.leaves_read.begin(), without.leaves_read.end(), 0x80000001u), 0);

  FakeCpu with = Processor("AuthenticAMD", 0x0622, kEdxMmx, 0, 0x80000001u, ext);
  const mrv_cpu_info b = Detect(with);
  EXPECT_EQ(b.raw_flags, unsigned(MRV_CPU_MMX | MRV_CPU_3DNOW | MRV_CPU_3DNOWEXT | MRV_CPU_MMXEXT));
  EXPECT_EQ(b.usable_flags, unsigned(MRV_CPU_MMX | MRV_CPU_3DNOW | MRV_CPU_MMXEXT)) << "3DNow! extensions are never probed";
}

TEST(CpuDetect, UsesOnlyWhatItsProbeRan) {
  // Signature 0x0F29 is family 15, model 2, stepping 9; ECX bit 0 adds SSE3, and SSE also brings
  // MMXEXT.
  FakeCpu cpu = Processor("GenuineIntel", 0x0F29, kEdxTsc | kEdxMmx | kEdxSse | kEdxSse2, 1, 0, 0);
  cpu.faulting = MRV_CPU_SSE2;
  const mrv_cpu_info info = Detect(cpu);
  EXPECT_EQ(info.raw_flags,
            unsigned(MRV_CPU_TSC | MRV_CPU_MMX | MRV_CPU_SSE | MRV_CPU_MMXEXT | MRV_CPU_SSE2 | MRV_CPU_SSE3));
  EXPECT_EQ(info.usable_flags, unsigned(MRV_CPU_MMX | MRV_CPU_SSE | MRV_CPU_MMXEXT | MRV_CPU_SSE3))
      << "SSE2 reported but faulting, TSC never probed";
  // The probes run in this order, and no flag is probed twice.
  const std::vector<unsigned> order = {MRV_CPU_MMX, MRV_CPU_MMXEXT, MRV_CPU_SSE, MRV_CPU_SSE2, MRV_CPU_SSE3};
  EXPECT_EQ(cpu.probed, order);

  // A probe that could not install its handler counts as usable.
  FakeCpu no_handler = Processor("GenuineIntel", 0x0F29, kEdxMmx, 0, 0, 0);
  // -1 counts as usable, unlike the 0 of a fault.
  no_handler.probe_result = -1;
  EXPECT_EQ(Detect(no_handler).usable_flags, unsigned(MRV_CPU_MMX));
}

TEST(CpuDetect, WithoutCpuidLeavesTheInfoAlone) {
  FakeCpu cpu;
  cpu.has_cpuid = false;
  g_fake = &cpu;
  mrv_cpu_info info;
  std::memset(&info, 0x5A, sizeof(info));
  // Returns 0, leaves the 0x5A fill in place and probes nothing.
  EXPECT_EQ(mrv_cpu_detect_with(kFakeOps, &info), 0);
  EXPECT_EQ(info.family, 0x5A5A5A5A);
  EXPECT_TRUE(cpu.probed.empty());
  g_fake = nullptr;
}

// ud2 always raises SIGILL.
void IllegalInstruction() { __asm__ volatile("ud2"); }

int g_marker_calls = 0;
void MarkerHandler(int) { ++g_marker_calls; }

TEST(CpuProbe, SurvivesIllegalInstructionsAndRestoresTheHandler) {
  // A handler of the test's own is installed first, to check that the probe restores it and never
  // calls it.
  struct sigaction marker = {}, before = {}, after = {};
  marker.sa_handler = MarkerHandler;
  sigemptyset(&marker.sa_mask);
  ASSERT_EQ(sigaction(SIGILL, &marker, &before), 0);
  EXPECT_EQ(mrv_cpu_probe_instruction(IllegalInstruction), 0);
  EXPECT_EQ(mrv_cpu_probe_instruction(IllegalInstruction), 0) << "a second fault is caught as well";
  // A function that does nothing probes as 1.
  EXPECT_EQ(mrv_cpu_probe_instruction([] {}), 1);
  ASSERT_EQ(sigaction(SIGILL, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, MarkerHandler);
  EXPECT_EQ(g_marker_calls, 0);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGILL), 0) << "SIGILL is not left blocked";
}

// The words after the colon on the first "flags" line; an empty set when the file or the line is
// missing.
std::set<std::string> CpuinfoFlags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) == 0) {
      std::istringstream words(line.substr(line.find(':') + 1));
      return std::set<std::string>(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
  }
  return {};
}

TEST(CpuDetect, UsableFlagsAgreeWithTheKernel) {
  const std::set<std::string> flags = CpuinfoFlags();
  if (flags.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
  mrv_cpu_info info;
  ASSERT_EQ(mrv_cpu_detect(&info), 1);
  const auto has = [&](const char* name) { return flags.count(name) != 0; };
  unsigned expected = 0;
  if (has("mmx")) expected |= MRV_CPU_MMX;
  if (has("sse")) expected |= MRV_CPU_SSE;
  if (has("sse2")) expected |= MRV_CPU_SSE2;
  // The kernel calls SSE3 "pni".
  if (has("pni")) expected |= MRV_CPU_SSE3;
  if (has("3dnow")) expected |= MRV_CPU_3DNOW;
  // MMXEXT is expected with either SSE or the kernel's mmxext flag.
  if (has("sse") || has("mmxext")) expected |= MRV_CPU_MMXEXT;
  EXPECT_EQ(info.usable_flags, expected);
  // TSC is checked among the raw flags, since it is never probed and so never usable.
  EXPECT_EQ(info.raw_flags & MRV_CPU_TSC, has("tsc") ? unsigned(MRV_CPU_TSC) : 0u);
  EXPECT_EQ(std::strlen(info.vendor), 12u);
}

}  // namespace
