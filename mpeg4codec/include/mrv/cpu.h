// Processor detection: CPUID gives the instruction sets the processor
// reports, and each is confirmed by running one of its instructions under an
// illegal-instruction handler, so a set the operating system does not enable
// is never used.
#pragma once

#include <cstdint>

// Bits of one unsigned word.
enum mrv_cpu_flags : unsigned {
  MRV_CPU_TSC = 0x2,        // never probed, so never usable
  MRV_CPU_MMX = 0x4,
  MRV_CPU_SSE = 0x8,
  MRV_CPU_SSE2 = 0x10,
  MRV_CPU_SSE3 = 0x20,
  MRV_CPU_3DNOW = 0x40,
  MRV_CPU_3DNOWEXT = 0x80,  // never probed, so never usable
  MRV_CPU_MMXEXT = 0x100,
};

struct mrv_cpu_info {
  char vendor[13];      // the CPUID vendor text
  char model_name[31];  // see mrv_cpu_name; empty when no name applies
  int family;           // leaf 1 EAX bits 8-11
  int model;            // bits 4-7
  int stepping;         // bits 0-3
  unsigned raw_flags;     // what CPUID reports, as mrv_cpu_flags
  unsigned usable_flags;  // the raw flags whose probe succeeded
};

// Fills `info` (may be null: the probes still run) and returns 1; returns 0
// without touching `info` when the processor has no CPUID.
int mrv_cpu_detect(mrv_cpu_info* info);

// 1 when the instruction of `flag` (MMX, MMXEXT, SSE, SSE2, SSE3 or 3DNOW)
// ran, 0 when it raised an illegal-instruction fault, -1 (counted as usable)
// when no handler could be installed. The process's SIGILL action is
// replaced for the one instruction and restored; probes are serialised by a
// process-wide lock.
int mrv_cpu_probe(unsigned flag);

// Writes the model name of the vendor text, family and model into `name`
// (31 bytes).
void mrv_cpu_name(int family, int model, const char* vendor, char* name);

// What detection is built on, so that it can run over a made-up processor.
struct mrv_cpu_ops {
  int (*has_cpuid)();
  // EAX, EBX, ECX, EDX of `leaf` (sub-leaf 0) into regs[0..3].
  void (*cpuid)(uint32_t leaf, uint32_t regs[4]);
  int (*probe)(unsigned flag);
};
// The processor's own operations.
const mrv_cpu_ops& mrv_cpu_native_ops();
// mrv_cpu_detect over `ops`.
int mrv_cpu_detect_with(const mrv_cpu_ops& ops, mrv_cpu_info* info);
// Runs `instruction` under the probe's handler: 1 when it returned, 0 when it
// raised an illegal-instruction fault, -1 when no handler could be installed.
int mrv_cpu_probe_instruction(void (*instruction)());
