// The illegal-instruction probe: one instruction of an instruction set runs
// under a SIGILL handler that jumps back. sigsetjmp saves the signal mask so
// that the jump out of the handler unblocks SIGILL again; the previous
// action is restored after every probe. Probes are serialised, since the
// jump target is process-wide.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <mutex>

#include "mrv/cpu.h"

namespace {

std::mutex g_probe_lock;
sigjmp_buf g_probe_return;  // guarded by g_probe_lock

void OnIllegalInstruction(int) { siglongjmp(g_probe_return, 1); }

#if defined(__x86_64__) || defined(__i386__)
// MMX-register probes end with emms so that no MMX state is left behind.
void ProbeMmx() { __asm__ volatile("pxor %%mm0, %%mm0\n\temms" ::: "memory"); }
void ProbeMmxext() { __asm__ volatile("pavgb %%mm0, %%mm0\n\temms" ::: "memory"); }
void ProbeSse() { __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0"); }
void ProbeSse2() { __asm__ volatile("xorpd %%xmm0, %%xmm0" ::: "xmm0"); }
void ProbeSse3() { __asm__ volatile("haddpd %%xmm0, %%xmm0" ::: "xmm0"); }
void Probe3dnow() { __asm__ volatile("pfrcp %%mm0, %%mm0\n\temms" ::: "memory"); }
#endif

}  // namespace

int mrv_cpu_probe_instruction(void (*instruction)()) {
  std::lock_guard<std::mutex> hold(g_probe_lock);
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = OnIllegalInstruction;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGILL, &action, &previous) != 0) return -1;
  // A synchronous SIGILL while it is blocked would end the process.
  sigset_t ill, saved_mask;
  sigemptyset(&ill);
  sigaddset(&ill, SIGILL);
  pthread_sigmask(SIG_UNBLOCK, &ill, &saved_mask);

  volatile int ran = 0;
  if (sigsetjmp(g_probe_return, 1) == 0) {
    instruction();
    ran = 1;
  }
  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  sigaction(SIGILL, &previous, nullptr);
  return ran;
}

int mrv_cpu_probe(unsigned flag) {
#if defined(__x86_64__) || defined(__i386__)
  switch (flag) {
    case MRV_CPU_MMX: return mrv_cpu_probe_instruction(ProbeMmx);
    case MRV_CPU_MMXEXT: return mrv_cpu_probe_instruction(ProbeMmxext);
    case MRV_CPU_SSE: return mrv_cpu_probe_instruction(ProbeSse);
    case MRV_CPU_SSE2: return mrv_cpu_probe_instruction(ProbeSse2);
    case MRV_CPU_SSE3: return mrv_cpu_probe_instruction(ProbeSse3);
    case MRV_CPU_3DNOW: return mrv_cpu_probe_instruction(Probe3dnow);
  }
#endif
  return 0;
}
