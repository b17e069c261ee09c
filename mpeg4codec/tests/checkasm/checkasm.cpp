// The kernel checker: runs every slot's variant of one instruction-set tier
// against the portable kernel, on random and pathological inputs, in
// buffers with guard bytes around them, and reports every difference that
// the slot's contract does not allow. With --bench it times both kernels
// of every slot instead and prints their ratio (the frame-averaging slots
// over a D1 luma plane), and the picture adjustment of a D1 picture.
//
//   mpeg4codec_checkasm [--cpu=c|mmx|mmxext|sse2|sse3|all] [--seed=N]
//                       [--iterations=N] [--bench]
//
// A tier includes every tier below it, as on a processor that has them all;
// "all" checks each tier the processor can run in turn. A tier whose
// variant is the portable kernel itself is still run against it (the
// guards and the determinism of the portable set are checked that way).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../kernel_tiers.h"
#include "mrv/adjust.h"
#include "mrv/colorspace.h"
#include "mrv/kernels.h"
#include "region.h"

namespace checkasm {
namespace {

using mrvtest::KernelTier;

// One slot under test.
template <typename F>
struct Slot {
  // The table member's name, printed in every message about the slot.
  const char* name;
  F* ref;   // the portable kernel
  F* test;  // the tier's choice
  // The same variant as the portable one: every input is allowed and the
  // results must be identical.
  bool portable() const { return ref == test; }
};

// Holds the random source shared by every check of every tier, the mode, and one slot's tallies:
// failures, MMX state left behind, and bench times. BeginSlot and EndSlot must bracket each slot's
// check.
class Checker {
 public:
  Checker(uint32_t seed, int iterations, bool bench) : random_(seed), iterations_(iterations), bench_(bench) {}

  // One round in bench mode. Every check returns after its first Call there anyway.
  int iterations() const { return bench_ ? 1 : iterations_; }
  bool bench() const { return bench_; }
  std::mt19937& random() { return random_; }
  // Inclusive at both ends.
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // True with a chance of 1 in n; n must be at least 1.
  bool OneIn(int n) { return Uniform(0, n - 1) == 0; }

  // Runs both kernels once (check mode) or times them (bench mode). Each
  // call arms the regions it names for the duration of the kernel.
  void Call(const std::function<void()>& ref, const std::function<void()>& test) {
    // Check mode runs each kernel once. The caller compares their outputs afterwards.
    if (!bench_) {
      ref();
      test();
      // Tested once after both calls, so it catches either kernel. EMMS then clears the state so
      // that later calls and the checker's own floating point are not disturbed; EndSlot reports
      // the flag.
      if (!FpuFree()) {
        mmx_state_left_ = true;
        __asm__ volatile("emms");
      }
      return;
    }
    // The fastest of several alternating rounds, so that a loaded machine
    // or a clock still rising disturbs neither side alone.
    double ref_best = 1e300, test_best = 1e300;
    // Seven rounds. Each side's figure is its best round, so a slow round costs nothing unless
    // every round is slow.
    for (int round = 0; round < 7; ++round) {
      ref_best = std::min(ref_best, Time(ref));
      test_best = std::min(test_best, Time(test));
    }
    // Summed over the slot's calls. With one iteration in bench mode, this is the time of the one
    // call.
    ref_ns_ += ref_best;
    test_ns_ += test_best;
  }

  // Times two calls as Call does in bench mode and prints them with their
  // ratio (first / second).
  void Race(const char* what, const char* first_name, const std::function<void()>& first, const char* second_name,
            const std::function<void()>& second) {
    double first_best = 1e300, second_best = 1e300;
    for (int round = 0; round < 7; ++round) {
      first_best = std::min(first_best, Time(first));
      second_best = std::min(second_best, Time(second));
    }
    // A ratio above 1 means the second call is faster.
    std::printf("  %-28s %s %9.1f ns  %s %9.1f ns  ratio %.2f\n", what, first_name, first_best, second_name,
                second_best, first_best / second_best);
  }

  void Expect(bool ok, const char* slot, const std::string& what) {
    // Every failure counts toward the slot's result; only the first four are printed.
    if (ok) return;
    if (slot_failures_ < 4) std::printf("   FAIL %s: %s\n", slot, what.c_str());
    ++slot_failures_;
  }

  void BeginSlot() {
    slot_failures_ = 0;
    mmx_state_left_ = false;
    ref_ns_ = test_ns_ = 0;
  }
  // Prints the slot's line; true when it passed.
  bool EndSlot(const char* slot, const std::string& variant) {
    // Checked in bench mode too, but bench mode returns true below whatever failed.
    Expect(!mmx_state_left_, slot, "left the MMX registers in use (no EMMS before returning)");
    if (bench_) {
      // ref_ns_ / test_ns_: above 1 means the tier's variant is faster. Prints 0 when nothing was
      // timed.
      std::printf("  %-28s c %9.1f ns  %-7s %9.1f ns  ratio %.2f\n", slot, ref_ns_, variant.c_str(), test_ns_,
                  test_ns_ > 0 ? ref_ns_ / test_ns_ : 0.0);
      return true;
    }
    std::printf("  %-28s %-7s %s\n", slot, variant.c_str(), slot_failures_ == 0 ? "ok" : "FAILED");
    return slot_failures_ == 0;
  }

 private:
  // Whether every x87 register is empty, as it must be after a kernel: one
  // that leaves MMX state behind would break the caller's floating point.
  static bool FpuFree() {
    struct {
      uint16_t control, unused0, status, unused1, tags, unused2;
      uint32_t rest[4];
    } env;
    // FNSTENV stores the x87 environment and masks all x87 exceptions as it does so. FLDENV loads
    // the stored copy back, so the control word is as before.
    __asm__ volatile("fnstenv %0" : "=m"(env));
    __asm__ volatile("fldenv %0" : : "m"(env));
    // The tag word has two bits for each register, 11 meaning empty, so 0xFFFF means all eight are
    // empty.
    return env.tags == 0xFFFF;
  }

  static double Time(const std::function<void()>& call) {
    constexpr int kCalls = 500;
    // The first call stays out of the timing, so first-touch and cold-cache costs are not counted.
    call();  // warm
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) call();
    const auto end = std::chrono::steady_clock::now();
    // Nanoseconds per call, averaged over kCalls calls.
    return std::chrono::duration<double, std::nano>(end - start).count() / kCalls;
  }

  std::mt19937 random_;
  int iterations_;
  bool bench_;
  int slot_failures_ = 0;
  bool mmx_state_left_ = false;
  double ref_ns_ = 0, test_ns_ = 0;
};

// Runs `kernel` with the regions armed.
template <typename Call>
void Armed(std::initializer_list<Region*> regions, Call kernel) {
  // The regions are armed only while the kernel runs, so the checker's own fills and comparisons
  // around the call are outside it.
  for (Region* r : regions) r->Arm();
  kernel();
  for (Region* r : regions) r->Disarm();
}

// ---- inputs ----

// Fills bytes: random, or one of the pathological patterns.
void FillBytes(Checker& c, Region& r) {
  uint8_t* p = r.data();
  // One run in three uses a single pattern for the whole region; -1 means random bytes.
  const int pattern = c.OneIn(3) ? c.Uniform(0, 4) : -1;
  for (size_t i = 0; i < r.size(); ++i) {
    switch (pattern) {
      case 0: p[i] = 0; break;
      case 1: p[i] = 255; break;
      case 2: p[i] = (i & 1) ? 255 : 0; break;
      // Runs of 16 bytes that alternate between 1 and 254, switching at each multiple of 16 in the
      // index.
      case 3: p[i] = ((i >> 4) & 1) ? 254 : 1; break;
      case 4: p[i] = uint8_t(c.Uniform(0, 1) * 255); break;
      default: p[i] = uint8_t(c.Uniform(0, 255)); break;
    }
  }
}

// Fills r.size() / 2 int16 values in low..high. One run in three uses a pattern instead: all 0,
// all high, low and high alternating, or zeros with one value in eight random.
void FillValues(Checker& c, Region& r, int low, int high) {
  int16_t* p = r.as<int16_t>();
  const int pattern = c.OneIn(3) ? c.Uniform(0, 3) : -1;
  for (size_t i = 0; i < r.size() / 2; ++i) {
    switch (pattern) {
      case 0: p[i] = 0; break;
      case 1: p[i] = int16_t(high); break;
      case 2: p[i] = int16_t((i & 1) ? high : low); break;
      case 3: p[i] = int16_t(c.OneIn(8) ? c.Uniform(low, high) : 0); break;
      default: p[i] = int16_t(c.Uniform(low, high)); break;
    }
  }
}

// A block as the transforms see it: samples (0..255) or residuals
// (-255..255), random or the sign pattern of one basis function.
void FillSampleBlock(Checker& c, int16_t* block) {
  // Half the blocks are residuals, which may be negative.
  const bool residual = c.OneIn(2);
  const int choice = c.Uniform(0, 5);
  const int u = c.Uniform(0, 7), v = c.Uniform(0, 7);
  const double pi = std::acos(-1.0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      int value;
      if (choice == 0) {
        const double basis = std::cos((x + 0.5) * u * pi / 8) * std::cos((y + 0.5) * v * pi / 8);
        // The sign of basis function (u, v) at the sample: positive gives 255, else -255 for a
        // residual or 0 for samples. With u = v = 0 every product is 1, so the block is flat 255.
        value = basis > 0 ? 255 : (residual ? -255 : 0);
      } else if (choice == 1) {
        value = residual ? -255 : 255;
      } else {
        value = c.Uniform(residual ? -255 : 0, 255);
      }
      block[y * 8 + x] = int16_t(value);
    }
  }
}

// ---- comparisons ----

template <typename T>
int LargestDifference(const Region& a, const Region& b) {
  int largest = 0;
  const T* pa = a.as<T>();
  const T* pb = b.as<T>();
  // Compares a.size() / sizeof(T) elements. b must be at least as large; each check passes two
  // copies of one region.
  for (size_t i = 0; i < a.size() / sizeof(T); ++i) largest = std::max(largest, std::abs(int(pa[i]) - int(pb[i])));
  return largest;
}

// The two outputs agree within `tolerance` and neither kernel wrote outside
// its buffer.
template <typename T>
void ExpectOutputs(Checker& c, const char* slot, const Region& ref, const Region& test, int tolerance,
                   const std::string& context) {
  // Both guard checks run before the values are compared, so a stray write is reported even when
  // the outputs agree.
  c.Expect(ref.GuardsIntact(), slot, "portable kernel wrote outside its buffer " + context);
  c.Expect(test.GuardsIntact(), slot, "wrote outside its buffer " + context);
  const int difference = LargestDifference<T>(ref, test);
  c.Expect(difference <= tolerance, slot,
           "differs by " + std::to_string(difference) + " (allowed " + std::to_string(tolerance) + ") " + context);
}

// ---- checks by slot kind ----

// In-place transforms; `tolerance` for other variants.
void CheckTransform(Checker& c, const Slot<mrv_idct_fn>& s, bool inverse, int tolerance,
                    mrv_idct_fn* sibling) {
  for (int it = 0; it < c.iterations(); ++it) {
    Region in(128, 0);
    int16_t* block = in.as<int16_t>();
    FillSampleBlock(c, block);
    if (inverse) {
      // The inverse transform gets the portable forward transform of a sample block, so its
      // coefficients are ones a real block has.
      mrv_fdct_c(block);  // coefficients of a real block
      if (c.OneIn(8)) std::memset(block, 0, 128);
      // Or a few small ones, as most coded blocks have (their transform stays
      // within the sample range).
      if (c.OneIn(3)) {
        std::memset(block, 0, 128);
        // Up to ten random positions, which may repeat, so fewer may end up nonzero.
        for (int n = c.Uniform(1, 10); n > 0; --n) block[c.Uniform(0, 63)] = int16_t(c.Uniform(-100, 100));
      }
    }
    // d receives the sibling's run when there is one.
    Region a(in), b(in), d(in);
    // In place: each call starts from the input again (bench mode repeats it).
    auto run = [&](mrv_idct_fn* f, Region& out) {
      // The transform works in place, so each run, including every repeat in bench mode, first
      // copies the input back.
      std::memcpy(out.data(), in.data(), 128);
      Armed({&out}, [&] { f(out.as<int16_t>()); });
    };
    c.Call([&] { run(s.ref, a); }, [&] { run(s.test, b); });
    if (c.bench()) return;
    // The portable variant checked against itself must match exactly; any other variant may differ
    // by up to the tolerance.
    ExpectOutputs<int16_t>(c, s.name, a, b, s.portable() ? 0 : tolerance, "");
    // The sibling must match exactly. A tier's variant therefore has to give the same values as
    // the lower-tier one it is paired with. This is skipped when the sibling is the variant itself
    // or the slot is portable.
    if (sibling != nullptr && sibling != s.test && !s.portable()) {
      run(sibling, d);
      ExpectOutputs<int16_t>(c, s.name, d, b, 0, "against its lower-tier sibling");
    }
  }
}

void CheckInterpolate(Checker& c, const Slot<mrv_interpolate_fn>& s, int size, bool aligned_src,
                      bool aligned_dst) {
  for (int it = 0; it < c.iterations(); ++it) {
    // With alignment the stride is 32, 48 or 64; without it, size + 1 to 3 * size, so 9 to 24 for
    // an 8x8 block.
    const int src_stride = aligned_src ? 16 * c.Uniform(2, 4) : c.Uniform(size + 1, 3 * size);
    const int dst_stride = aligned_dst ? 16 * c.Uniform(1, 2) : c.Uniform(size, 2 * size);
    // Room for size + 1 rows of size + 1 bytes: one row and one column beyond the block.
    Region src(size_t(src_stride) * size + size + 1, aligned_src ? 0 : c.Uniform(0, 15));
    FillBytes(c, src);
    // Exactly the footprint of size rows at dst_stride, so a write past the block's last byte
    // reaches the guard bytes.
    Region dst(size_t(dst_stride) * (size - 1) + size, aligned_dst ? 0 : c.Uniform(0, 15));
    FillBytes(c, dst);
    // Both copies start from the same random bytes, so only the kernels' writes can make them
    // differ.
    Region a(dst), b(dst);
    c.Call([&] { Armed({&a, &src}, [&] { s.ref(a.data(), src.data(), dst_stride, src_stride); }); },
           [&] { Armed({&b, &src}, [&] { s.test(b.data(), src.data(), dst_stride, src_stride); }); });
    if (c.bench()) return;
    ExpectOutputs<uint8_t>(c, s.name, a, b, 0, "strides " + std::to_string(dst_stride) + "/" + std::to_string(src_stride));
  }
}

void CheckAddResidual(Checker& c, const Slot<mrv_add_residual_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int dst_stride = c.Uniform(8, 40), pred_stride = c.Uniform(8, 40);
    // The residual block is 64 values at an even offset from 0 to 14, so the int16 values stay
    // 2-byte aligned.
    Region pred(size_t(pred_stride) * 7 + 8, c.Uniform(0, 15)), residual(128, c.Uniform(0, 7) * 2);
    FillBytes(c, pred);
    // Residuals of -512..511 push sums beyond 0..255, so both kernels must clip the same way.
    FillValues(c, residual, -512, 511);
    Region dst(size_t(dst_stride) * 7 + 8, c.Uniform(0, 15));
    FillBytes(c, dst);
    Region a(dst), b(dst);
    auto run = [&](mrv_add_residual_fn* f, Region& out) {
      Armed({&out, &pred, &residual},
            [&] { f(out.data(), pred.data(), residual.as<int16_t>(), dst_stride, pred_stride); });
    };
    c.Call([&] { run(s.ref, a); }, [&] { run(s.test, b); });
    if (c.bench()) return;
    ExpectOutputs<uint8_t>(c, s.name, a, b, 0, "");
  }
}

void CheckSubPrediction(Checker& c, const Slot<mrv_sub_prediction_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int cur_stride = c.Uniform(8, 40), pred_stride = c.Uniform(8, 40);
    Region cur(size_t(cur_stride) * 7 + 8, c.Uniform(0, 15)), pred(size_t(pred_stride) * 7 + 8, c.Uniform(0, 15));
    FillBytes(c, cur);
    FillBytes(c, pred);
    Region dst(128, c.Uniform(0, 7) * 2);
    // Prefilled with any 16-bit values; both copies start alike.
    FillValues(c, dst, -32768, 32767);
    Region a(dst), b(dst);
    auto run = [&](mrv_sub_prediction_fn* f, Region& out) {
      Armed({&out, &cur, &pred}, [&] { f(out.as<int16_t>(), cur.data(), pred.data(), cur_stride, pred_stride); });
    };
    c.Call([&] { run(s.ref, a); }, [&] { run(s.test, b); });
    if (c.bench()) return;
    ExpectOutputs<int16_t>(c, s.name, a, b, 0, "");
  }
}

void CheckBlockCbp(Checker& c, const Slot<mrv_block_cbp_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    // Six blocks of 64 coefficients, all zero but the DC and at most one other.
    Region blocks(6 * 128, 0);
    int16_t* v = blocks.as<int16_t>();
    std::memset(v, 0, 6 * 128);
    for (int b = 0; b < 6; ++b) {
      v[b * 64] = int16_t(c.Uniform(-2048, 2047));
      // Half the blocks get one nonzero AC coefficient. Half of those are -1, the smallest nonzero
      // magnitude with its sign bit set.
      if (c.OneIn(2)) v[b * 64 + c.Uniform(1, 63)] = int16_t(c.OneIn(2) ? -1 : c.Uniform(-2048, 2047));
    }
    uint32_t ra = 0, rb = 0;
    c.Call([&] { Armed({&blocks}, [&] { ra = s.ref(v); }); }, [&] { Armed({&blocks}, [&] { rb = s.test(v); }); });
    if (c.bench()) return;
    c.Expect(ra == rb, s.name, "pattern " + std::to_string(rb) + " instead of " + std::to_string(ra));
  }
}

void CheckSad(Checker& c, const Slot<mrv_sad_fn>& s, int size, bool aligned_cur) {
  for (int it = 0; it < c.iterations(); ++it) {
    // Callers pass one stride for both blocks; the portable kernel alone
    // may be given two.
    const int cur_stride = 16 * c.Uniform(1, 3);
    // Non-portable variants get one stride for both blocks, as their callers pass. The portable
    // kernel sometimes gets a second one from size to 60.
    const int ref_stride = s.portable() && c.OneIn(2) ? c.Uniform(size, 60) : cur_stride;
    Region cur(size_t(cur_stride) * (size - 1) + size, aligned_cur ? 0 : c.Uniform(0, 15));
    Region ref(size_t(ref_stride) * (size - 1) + size, c.Uniform(0, 15));
    FillBytes(c, cur);
    FillBytes(c, ref);
    // One run in four makes every reference byte 255 - cur[0], for example 245 when the first
    // current byte is 10. This gives a uniform reference block and large differences.
    if (c.OneIn(4)) std::memset(ref.data(), 255 - cur.data()[0], ref.size());
    uint32_t ra = 0, rb = 0;
    c.Call([&] { Armed({&cur, &ref}, [&] { ra = s.ref(cur.data(), ref.data(), cur_stride, ref_stride); }); },
           [&] { Armed({&cur, &ref}, [&] { rb = s.test(cur.data(), ref.data(), cur_stride, ref_stride); }); });
    if (c.bench()) return;
    c.Expect(ra == rb, s.name, std::to_string(rb) + " instead of " + std::to_string(ra));
  }
}

void CheckDev16(Checker& c, const Slot<mrv_dev16_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int stride = c.Uniform(16, 48);
    // Exactly the footprint of a 16x16 block at the stride, so a read past it reaches the guard
    // bytes.
    Region src(size_t(stride) * 15 + 16, c.Uniform(0, 15));
    FillBytes(c, src);
    uint32_t ra = 0, rb = 0;
    c.Call([&] { Armed({&src}, [&] { ra = s.ref(src.data(), stride); }); },
           [&] { Armed({&src}, [&] { rb = s.test(src.data(), stride); }); });
    if (c.bench()) return;
    c.Expect(ra == rb, s.name, std::to_string(rb) + " instead of " + std::to_string(ra));
  }
}

// Quantisers: coefficients of real blocks and arbitrary ones for the
// quantisers, levels for the dequantisers; blocks 16-byte aligned.
void CheckQuant(Checker& c, const Slot<mrv_quant_fn>& s, bool quantise, bool intra) {
  for (int it = 0; it < c.iterations(); ++it) {
    // The first two iterations use q 1 and 31, the ends of the range; later ones draw q at random.
    const uint32_t q = it == 0 ? 1 : (it == 1 ? 31 : uint32_t(c.Uniform(1, 31)));
    Region src(128, 0);
    // Half the quantiser runs see coefficients from a real block's transform.
    if (quantise && c.OneIn(2)) {
      FillSampleBlock(c, src.as<int16_t>());
      mrv_fdct_c(src.as<int16_t>());
    } else if (c.OneIn(4)) {
      // Levels and coefficients of the whole 16-bit range: the lanes must
      // saturate, never wrap.
      FillValues(c, src, -32768, 32767);
    } else {
      FillValues(c, src, -2048, 2047);
    }
    // The variants take the DC of a block of samples, which is never negative.
    int16_t& dc = src.as<int16_t>()[0];
    // Only the non-portable intra quantisers get a non-negative DC. The portable kernel checked
    // against itself still sees either sign.
    if (quantise && intra && !s.portable() && dc < 0) dc = int16_t(-dc);
    Region dst(128, 0);
    FillValues(c, dst, -32768, 32767);
    Region a(dst), b(dst);
    uint32_t ra = 0, rb = 0;
    c.Call([&] { Armed({&a, &src}, [&] { ra = s.ref(a.as<int16_t>(), src.as<int16_t>(), q); }); },
           [&] { Armed({&b, &src}, [&] { rb = s.test(b.as<int16_t>(), src.as<int16_t>(), q); }); });
    if (c.bench()) return;
    ExpectOutputs<int16_t>(c, s.name, a, b, 0, "q " + std::to_string(q));
    // The kernels' return values must match as well as their outputs.
    c.Expect(ra == rb, s.name, "result " + std::to_string(rb) + " instead of " + std::to_string(ra));
  }
}

void CheckQuantDequant(Checker& c, const Slot<mrv_quant_dequant_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    const uint32_t q = uint32_t(c.Uniform(1, 31));
    Region coeffs(128, 0), levels(128, 0);
    FillValues(c, coeffs, -2048, 2047);
    FillValues(c, levels, -32768, 32767);
    // Each kernel gets its own copies of both buffers, and both buffers are compared afterwards,
    // levels and coefficients alike.
    Region la(levels), lb(levels), ca(coeffs), cb(coeffs);
    uint32_t ra = 0, rb = 0;
    c.Call([&] { Armed({&la, &ca}, [&] { ra = s.ref(la.as<int16_t>(), ca.as<int16_t>(), q); }); },
           [&] { Armed({&lb, &cb}, [&] { rb = s.test(lb.as<int16_t>(), cb.as<int16_t>(), q); }); });
    if (c.bench()) return;
    ExpectOutputs<int16_t>(c, s.name, la, lb, 0, "levels");
    ExpectOutputs<int16_t>(c, s.name, ca, cb, 0, "coefficients");
    c.Expect(ra == rb, s.name, "result " + std::to_string(rb) + " instead of " + std::to_string(ra));
  }
}

void CheckWiden(Checker& c, const Slot<mrv_transfer_8to16_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int dst_stride = c.Uniform(8, 24), src_stride = c.Uniform(8, 40);
    // dst_stride counts int16 values. dst_stride * 14 + 16 bytes is seven rows at that stride plus
    // the last row of 8 values.
    Region src(size_t(src_stride) * 7 + 8, c.Uniform(0, 15)), dst(size_t(dst_stride) * 14 + 16, c.Uniform(0, 7) * 2);
    FillBytes(c, src);
    FillValues(c, dst, -32768, 32767);
    Region a(dst), b(dst);
    c.Call([&] { Armed({&a, &src}, [&] { s.ref(a.as<int16_t>(), src.data(), dst_stride, src_stride); }); },
           [&] { Armed({&b, &src}, [&] { s.test(b.as<int16_t>(), src.data(), dst_stride, src_stride); }); });
    if (c.bench()) return;
    ExpectOutputs<int16_t>(c, s.name, a, b, 0, "");
  }
}

// 16-bit values to bytes; `unsigned_read` kernels (the max255 slots) see
// only 0..32767 unless they are the portable kernel.
void CheckNarrow(Checker& c, const Slot<mrv_transfer_16to8_fn>& s, bool unsigned_read) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int dst_stride = c.Uniform(8, 40), src_stride = c.Uniform(8, 24);
    Region src(size_t(src_stride) * 14 + 16, c.Uniform(0, 7) * 2), dst(size_t(dst_stride) * 7 + 8, c.Uniform(0, 15));
    // The full 16-bit range goes to the portable kernel and to the plain slot. A non-portable
    // max255 variant gets only 0..32767, because it reads the values as signed: it gives 0 where
    // the portable kernel gives 255.
    const bool full = s.portable() || !unsigned_read;
    FillValues(c, src, full ? -32768 : 0, 32767);
    // Half the runs redraw every value from -300..300 (0..300 for the limited form), so many
    // values lie near the clip points 0 and 255.
    if (c.OneIn(2)) {
      for (size_t i = 0; i < src.size() / 2; ++i) src.as<int16_t>()[i] = int16_t(c.Uniform(full ? -300 : 0, 300));
    }
    FillBytes(c, dst);
    Region a(dst), b(dst);
    c.Call([&] { Armed({&a, &src}, [&] { s.ref(a.data(), src.as<int16_t>(), dst_stride, src_stride); }); },
           [&] { Armed({&b, &src}, [&] { s.test(b.data(), src.as<int16_t>(), dst_stride, src_stride); }); });
    if (c.bench()) return;
    ExpectOutputs<uint8_t>(c, s.name, a, b, 0, "");
  }
}

void CheckCopy8x8(Checker& c, const Slot<mrv_copy8x8_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int dst_stride = c.Uniform(8, 40), src_stride = c.Uniform(8, 40);
    Region src(size_t(src_stride) * 7 + 8, c.Uniform(0, 15)), dst(size_t(dst_stride) * 7 + 8, c.Uniform(0, 15));
    FillBytes(c, src);
    FillBytes(c, dst);
    Region a(dst), b(dst);
    c.Call([&] { Armed({&a, &src}, [&] { s.ref(a.data(), src.data(), dst_stride, src_stride); }); },
           [&] { Armed({&b, &src}, [&] { s.test(b.data(), src.data(), dst_stride, src_stride); }); });
    if (c.bench()) return;
    ExpectOutputs<uint8_t>(c, s.name, a, b, 0, "");
  }
}

// Line moves: every variant takes any count (whole steps of 16 and a
// rest), none at all below 1.
int LineCount(Checker& c, bool) { return c.OneIn(2) ? 16 * c.Uniform(1, 4) : c.Uniform(-2, 70); }

void CheckLineWiden(Checker& c, const Slot<mrv_line_8to16_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int n = LineCount(c, s.portable());
    // A count below 1 gets empty regions, so any write at all reaches the guard bytes.
    const size_t count = size_t(std::max(n, 0));
    Region src(count, c.Uniform(0, 15)), dst(2 * count, c.Uniform(0, 7) * 2);
    FillBytes(c, src);
    FillValues(c, dst, -32768, 32767);
    Region a(dst), b(dst);
    c.Call([&] { Armed({&a, &src}, [&] { s.ref(a.as<int16_t>(), src.data(), n); }); },
           [&] { Armed({&b, &src}, [&] { s.test(b.as<int16_t>(), src.data(), n); }); });
    if (c.bench()) return;
    ExpectOutputs<int16_t>(c, s.name, a, b, 0, "n " + std::to_string(n));
  }
}

void CheckLineNarrow(Checker& c, const Slot<mrv_line_16to8_fn>& s, bool unsigned_read) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int n = LineCount(c, s.portable());
    const size_t count = size_t(std::max(n, 0));
    Region src(2 * count, c.Uniform(0, 7) * 2), dst(count, c.Uniform(0, 15));
    // The same limits as CheckNarrow: max255 variants other than the portable kernel see only
    // 0..32767.
    FillValues(c, src, s.portable() || !unsigned_read ? -32768 : 0, 32767);
    FillBytes(c, dst);
    Region a(dst), b(dst);
    c.Call([&] { Armed({&a, &src}, [&] { s.ref(a.data(), src.as<int16_t>(), n); }); },
           [&] { Armed({&b, &src}, [&] { s.test(b.data(), src.as<int16_t>(), n); }); });
    if (c.bench()) return;
    ExpectOutputs<uint8_t>(c, s.name, a, b, 0, "n " + std::to_string(n));
  }
}

// A 4:2:0 picture of multiple-of-16 size with strides of their own.
struct Planes {
  int width, height, y_stride, uv_stride;
  Region y, u, v;
  // The luma stride is w plus 0, 16 or 32, and the chroma stride is w / 2 plus 0, 8 or 16. Each
  // plane's region is exactly its footprint at offset 0.
  Planes(Checker& c, int w, int h)
      : width(w),
        height(h),
        y_stride(w + 16 * c.Uniform(0, 2)),
        uv_stride(w / 2 + 8 * c.Uniform(0, 2)),
        y(size_t(y_stride) * (h - 1) + w, 0),
        u(size_t(uv_stride) * (h / 2 - 1) + w / 2, 0),
        v(size_t(uv_stride) * (h / 2 - 1) + w / 2, 0) {
    FillBytes(c, y);
    FillBytes(c, u);
    FillBytes(c, v);
  }
  // Copies all three regions, so the portable kernel and the tier's variant each get a picture
  // with identical contents.
  Planes(const Planes&) = default;
};

// 16, 32, 48 or 64.
int PictureSide(Checker& c) { return 16 * c.Uniform(1, 4); }

void CheckYv12Copy(Checker& c, const Slot<mrv_yv12_copy_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int w = PictureSide(c), h = PictureSide(c), vflip = c.Uniform(0, 1);
    Planes src(c, w, h), dst(c, w, h);
    Planes a(dst), b(dst);
    auto run = [&](mrv_yv12_copy_fn* f, Planes& out) {
      Armed({&out.y, &out.u, &out.v, &src.y, &src.u, &src.v}, [&] {
        f(out.y.data(), out.u.data(), out.v.data(), out.y_stride, out.uv_stride, src.y.data(), src.u.data(),
          src.v.data(), src.y_stride, src.uv_stride, w, h, vflip);
      });
    };
    c.Call([&] { run(s.ref, a); }, [&] { run(s.test, b); });
    if (c.bench()) return;
    // All three planes are compared, so a write that belongs to one plane but lands in another is
    // caught.
    for (auto plane : {&Planes::y, &Planes::u, &Planes::v}) ExpectOutputs<uint8_t>(c, s.name, a.*plane, b.*plane, 0, "");
  }
}

// Bytes a packed pixel of the format (the converter's name without its
// direction) takes.
int PixelBytes(const std::string& format) {
  // 2 bytes for the four 16-bit formats, 3 for "bgr", and 4 for any other name.
  if (format == "yuyv" || format == "uyvy" || format == "rgb565" || format == "rgb555") return 2;
  return format == "bgr" ? 3 : 4;
}

void CheckOutputConvert(Checker& c, const Slot<mrv_output_convert_fn>& s, const char* format, int tolerance) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int w = PictureSide(c), h = PictureSide(c), vflip = c.Uniform(0, 1);
    // The pitch adds 0, 16 or 32 bytes of padding to each row. Padding is compared like the
    // pixels, so a kernel that writes into it is caught.
    const int row = PixelBytes(format) * w, pitch = row + c.Uniform(0, 2) * 16;
    Planes src(c, w, h);
    Region packed(size_t(pitch) * (h - 1) + row, c.Uniform(0, 15));
    FillBytes(c, packed);
    Region a(packed), b(packed);
    auto run = [&](mrv_output_convert_fn* f, Region& out) {
      Armed({&out, &src.y, &src.u, &src.v}, [&] {
        f(out.data(), pitch, src.y.data(), src.u.data(), src.v.data(), src.y_stride, src.uv_stride, w, h, vflip);
      });
    };
    c.Call([&] { run(s.ref, a); }, [&] { run(s.test, b); });
    if (c.bench()) return;
    // Only a non-portable variant is allowed the format's tolerance.
    ExpectOutputs<uint8_t>(c, s.name, a, b, s.portable() ? 0 : tolerance,
                           std::to_string(w) + "x" + std::to_string(h) + (vflip ? " flipped" : ""));
  }
}

void CheckInputConvert(Checker& c, const Slot<mrv_input_convert_fn>& s, const char* format) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int w = PictureSide(c), h = PictureSide(c), vflip = c.Uniform(0, 1);
    const int row = PixelBytes(format) * w, pitch = row + c.Uniform(0, 2) * 16;
    Region packed(size_t(pitch) * (h - 1) + row, c.Uniform(0, 15));
    FillBytes(c, packed);
    Planes dst(c, w, h);
    Planes a(dst), b(dst);
    auto run = [&](mrv_input_convert_fn* f, Planes& out) {
      Armed({&packed, &out.y, &out.u, &out.v}, [&] {
        f(packed.data(), pitch, out.y.data(), out.u.data(), out.v.data(), out.y_stride, out.uv_stride, w, h, vflip);
      });
    };
    c.Call([&] { run(s.ref, a); }, [&] { run(s.test, b); });
    if (c.bench()) return;
    const std::string context = std::to_string(w) + "x" + std::to_string(h) + (vflip ? " flipped" : "");
    for (auto plane : {&Planes::y, &Planes::u, &Planes::v}) {
      ExpectOutputs<uint8_t>(c, s.name, a.*plane, b.*plane, 0, context);
    }
  }
}

// The frame-averaging filter: runs of any length at any alignment, the
// counts around the 16-sample step among them; 16-bit accumulators.
// In bench mode a D1 luma plane.
constexpr int kD1Width = 720, kD1Height = 576;
int RunLength(Checker& c) {
  // Bench mode uses one D1 luma plane, 720 * 576 = 414720 samples.
  if (c.bench()) return kD1Width * kD1Height;
  // -1 and 0 must write nothing. 15, 16, 17, 31 and 33 lie around the 16-sample step, and 327 is
  // 20 steps plus 7.
  static const int kCounts[] = {-1, 0, 1, 15, 16, 17, 31, 33, 64 * 5 + 7, 720};
  // Half the runs take a count from the list, the rest a count from 1 to 400.
  return c.OneIn(2) ? kCounts[c.Uniform(0, int(sizeof kCounts / sizeof kCounts[0]) - 1)] : c.Uniform(1, 400);
}
// Negative counts get empty regions.
size_t Samples(int n) { return size_t(std::max(n, 0)); }

void CheckAverageAdd(Checker& c, const Slot<mrv_average_add_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int n = RunLength(c);
    Region src(Samples(n), c.Uniform(0, 15)), acc(2 * Samples(n), 2 * c.Uniform(0, 7));
    FillBytes(c, src);
    // Filling with the int16 range covers every uint16 bit pattern.
    FillValues(c, acc, -32768, 32767);
    Region a(acc), b(acc);
    c.Call([&] { Armed({&a, &src}, [&] { s.ref(a.as<uint16_t>(), src.data(), n); }); },
           [&] { Armed({&b, &src}, [&] { s.test(b.as<uint16_t>(), src.data(), n); }); });
    if (c.bench()) return;
    ExpectOutputs<uint16_t>(c, s.name, a, b, 0, "n " + std::to_string(n));
  }
}

void CheckAverageUpdate(Checker& c, const Slot<mrv_average_update_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int n = RunLength(c);
    Region newer(Samples(n), c.Uniform(0, 15)), older(Samples(n), c.Uniform(0, 15));
    Region acc(2 * Samples(n), 2 * c.Uniform(0, 7));
    FillBytes(c, newer);
    FillBytes(c, older);
    FillValues(c, acc, -32768, 32767);
    Region a(acc), b(acc);
    c.Call([&] { Armed({&a, &newer, &older}, [&] { s.ref(a.as<uint16_t>(), newer.data(), older.data(), n); }); },
           [&] { Armed({&b, &newer, &older}, [&] { s.test(b.as<uint16_t>(), newer.data(), older.data(), n); }); });
    if (c.bench()) return;
    ExpectOutputs<uint16_t>(c, s.name, a, b, 0, "n " + std::to_string(n));
  }
}

// The quotients a division slot's variant must give: the portable kernel's,
// except the named forms of the SSE2 variants (kernels.h): div4 saturated,
// div5 by the reciprocal 26/128 corrected by q >> 6, saturated.
enum class Quotients { kPortable, kSaturated4, kApproximate5 };

uint8_t Quotient(Quotients form, uint16_t acc, uint8_t portable) {
  switch (form) {
    case Quotients::kSaturated4:
      // The sum divided by 4 and capped at 255: 1000 gives 250, 1100 gives 255.
      return uint8_t(std::min(acc >> 2, 255));
    case Quotients::kApproximate5: {
      // The product is cut to 16 bits before the shift, so sums above 2520 wrap. For 1275: 1275 *
      // 26 = 33150, shifted right by 7 gives 258, and subtracting 258 >> 6 = 4 gives 254, where
      // the portable kernel gives 255.
      const int q = uint16_t(acc * 26) >> 7;
      return uint8_t(std::min(q - (q >> 6), 255));
    }
    default:
      // The portable form is the portable kernel's own byte.
      return portable;
  }
}

// The test kernel's quotients against the ones its form must give.
void ExpectQuotients(Checker& c, const char* slot, Quotients form, const Region& acc, const Region& ref,
                     const Region& test, int n) {
  c.Expect(ref.GuardsIntact(), slot, "portable kernel wrote outside its buffer");
  c.Expect(test.GuardsIntact(), slot, "wrote outside its buffer");
  int wrong = 0;
  std::string first;
  for (int i = 0; i < n; ++i) {
    const uint16_t sum = acc.as<uint16_t>()[i];
    const uint8_t expected = Quotient(form, sum, ref.data()[i]);
    // Every mismatch counts, but only the first is described.
    if (test.data()[i] != expected && wrong++ == 0) {
      first = "sum " + std::to_string(sum) + " gives " + std::to_string(test.data()[i]) + ", not " +
              std::to_string(expected) + " (n " + std::to_string(n) + ", sample " + std::to_string(i) + ")";
    }
  }
  c.Expect(wrong == 0, slot, first);
}

Quotients FormOf(const Slot<mrv_average_div_fn>& s, bool by5) {
  if (s.portable()) return Quotients::kPortable;
  return by5 ? Quotients::kApproximate5 : Quotients::kSaturated4;
}

void CheckAverageDiv(Checker& c, const Slot<mrv_average_div_fn>& s, bool by5) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int n = RunLength(c);
    Region acc(2 * Samples(n), 2 * c.Uniform(0, 7)), dst(Samples(n), c.Uniform(0, 15));
    // Sums of the filter's pictures, or any 16-bit value.
    FillValues(c, acc, 0, c.OneIn(4) ? 32767 : 5 * 255);
    if (c.OneIn(4)) {
      // In another one run of four, every sum is redrawn from the whole uint16 range.
      for (size_t i = 0; i < Samples(n); ++i) acc.as<uint16_t>()[i] = uint16_t(c.Uniform(0, 65535));
    }
    FillBytes(c, dst);
    Region a(dst), b(dst);
    c.Call([&] { Armed({&a, &acc}, [&] { s.ref(a.data(), acc.as<uint16_t>(), n); }); },
           [&] { Armed({&b, &acc}, [&] { s.test(b.data(), acc.as<uint16_t>(), n); }); });
    if (c.bench()) return;
    // Compared against the variant's form, not byte for byte with the portable output.
    ExpectQuotients(c, s.name, FormOf(s, by5), acc, a, b, n);
  }
}

void CheckAverageUpdateDiv(Checker& c, const Slot<mrv_average_update_div_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    const int n = RunLength(c);
    Region newer(Samples(n), c.Uniform(0, 15)), older(Samples(n), c.Uniform(0, 15));
    Region acc(2 * Samples(n), 2 * c.Uniform(0, 7)), dst(Samples(n), c.Uniform(0, 15));
    FillBytes(c, newer);
    FillBytes(c, older);
    // Only sums that five pictures can give, 0..1275.
    FillValues(c, acc, 0, 5 * 255);
    FillBytes(c, dst);
    Region da(dst), db(dst), aa(acc), ab(acc);
    // Each kernel writes its quotients to out and updates its own copy of the sums.
    auto run = [&](mrv_average_update_div_fn* f, Region& out, Region& sums) {
      Armed({&out, &sums, &newer, &older},
            [&] { f(out.data(), sums.as<uint16_t>(), newer.data(), older.data(), n); });
    };
    c.Call([&] { run(s.ref, da, aa); }, [&] { run(s.test, db, ab); });
    if (c.bench()) return;
    // The updated accumulators must match exactly.
    ExpectOutputs<uint16_t>(c, s.name, aa, ab, 0, "accumulators");
    // The expected quotients come from the portable kernel's updated sums, aa, not from the sums
    // before the call.
    ExpectQuotients(c, s.name, s.portable() ? Quotients::kPortable : Quotients::kApproximate5, aa, da, db, n);
  }
}

// Pictures of any width, thresholds of every sign and size; one in three
// runs writes over one of its inputs.
void CheckChangeMap(Checker& c, const Slot<mrv_change_map_fn>& s) {
  for (int it = 0; it < c.iterations(); ++it) {
    // Widths from -1 to 70, or 176 in one run of four, and heights from 0 to 9.
    int w = c.OneIn(4) ? 176 : c.Uniform(-1, 70), h = c.Uniform(0, 9);
    if (c.bench()) w = kD1Width, h = kD1Height;
    const int threshold = c.OneIn(8) ? c.Uniform(-300, 300) : c.Uniform(0, 40);
    // Zero when either side is not positive, so such calls get empty regions.
    const size_t size = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
    Region first(size, c.Uniform(0, 15)), second(size, c.Uniform(0, 15)), dst(size, c.Uniform(0, 15));
    FillBytes(c, first);
    FillBytes(c, second);
    FillBytes(c, dst);
    const int alias = c.bench() ? 0 : c.Uniform(0, 2);  // 1: dst is first, 2: dst is second
    // Each kernel has its own copies of both inputs, so a write in place by one kernel cannot
    // change what the other kernel reads.
    Region fa(first), fb(first), sa(second), sb(second), a(dst), b(dst);
    auto run = [&](mrv_change_map_fn* f, Region& one, Region& two, Region& out) {
      Region& target = alias == 1 ? one : (alias == 2 ? two : out);
      Armed({&target, &one, &two}, [&] { f(target.data(), one.data(), two.data(), w, h, threshold); });
    };
    c.Call([&] { run(s.ref, fa, sa, a); }, [&] { run(s.test, fb, sb, b); });
    if (c.bench()) return;
    const std::string context = std::to_string(w) + "x" + std::to_string(h) + " threshold " +
                                std::to_string(threshold) + (alias ? " in place" : "");
    ExpectOutputs<uint8_t>(c, s.name, a, b, 0, context);
    // The inputs are compared too. This checks an in-place result, and it also catches a write
    // into an input that is not the target.
    ExpectOutputs<uint8_t>(c, s.name, fa, fb, 0, context);
    ExpectOutputs<uint8_t>(c, s.name, sa, sb, 0, context);
  }
}

// ---- the slots ----

// The variant of a slot in `table`, named after the lowest tier installing it.
template <typename F>
std::string VariantName(F* mrv_kernel_table::*slot, F* kernel) {
  // Tiers are searched in KernelTiers order; the first whose table holds the kernel names it.
  // Returns "?" when none does.
  for (const KernelTier& tier : mrvtest::KernelTiers()) {
    if (mrvtest::TableOf(tier.flags).*slot == kernel) return tier.name;
  }
  return "?";
}

// The variant of `slot` that `tier_name`'s table holds, when it is not the
// portable kernel and the processor can run it; else null.
template <typename F>
F* TierVariant(F* mrv_kernel_table::*slot, const char* tier_name) {
  for (const KernelTier& tier : mrvtest::KernelTiers()) {
    if (std::strcmp(tier.name, tier_name) != 0 || !mrvtest::TierUsable(tier)) continue;
    F* kernel = mrvtest::TableOf(tier.flags).*slot;
    // Null when this tier's table still holds the portable kernel, so there is no separate variant
    // to pair with.
    return kernel == mrvtest::TableOf(0).*slot ? nullptr : kernel;
  }
  return nullptr;
}

using SlotCheck = std::function<void(Checker&, const mrv_kernel_table& ref, const mrv_kernel_table& test)>;

// The check of every slot, by name.
std::map<std::string, SlotCheck> SlotChecks() {
  std::map<std::string, SlotCheck> checks;
// Builds a Slot named after the member, with the portable kernel from r and the tier's choice from
// t.
#define MRV_SLOT(member) Slot<std::remove_pointer_t<decltype(mrv_kernel_table::member)>>{#member, r.member, t.member}
// Registers the statements as the check for the member's name, with c, r and t in scope.
#define MRV_CHECK(member, ...)                                                                 \
  checks[#member] = [](Checker& c, const mrv_kernel_table& r, const mrv_kernel_table& t) {    \
    __VA_ARGS__;                                                                              \
  }
  // emms has no output. The x87 check that Call runs after the two calls is the whole test.
  MRV_CHECK(emms, c.Call([&] { r.emms(); }, [&] { t.emms(); }));
  // The fixed-point inverse transforms are bit-identical among themselves
  // and within one of the portable one; the SSE2 forward transform is
  // bit-identical to the MMXEXT one.
  MRV_CHECK(idct, CheckTransform(c, MRV_SLOT(idct), true, 1, TierVariant(&mrv_kernel_table::idct, "mmx")));
  // The forward transform's sibling is the MMXEXT variant, not the MMX one the inverse uses.
  MRV_CHECK(fdct, CheckTransform(c, MRV_SLOT(fdct), false, 1, TierVariant(&mrv_kernel_table::fdct, "mmxext")));
  // Decoder 16x16 slots: dst 16-byte aligned; encoder 16x16 slots: src and
  // dst aligned with strides of multiples of 16.
  MRV_CHECK(interpolate8x8_h, CheckInterpolate(c, MRV_SLOT(interpolate8x8_h), 8, false, false));
  MRV_CHECK(interpolate8x8_v, CheckInterpolate(c, MRV_SLOT(interpolate8x8_v), 8, false, false));
  MRV_CHECK(interpolate8x8_hv, CheckInterpolate(c, MRV_SLOT(interpolate8x8_hv), 8, false, false));
  MRV_CHECK(interpolate16x16_h, CheckInterpolate(c, MRV_SLOT(interpolate16x16_h), 16, false, true));
  MRV_CHECK(interpolate16x16_v, CheckInterpolate(c, MRV_SLOT(interpolate16x16_v), 16, false, true));
  MRV_CHECK(interpolate16x16_hv, CheckInterpolate(c, MRV_SLOT(interpolate16x16_hv), 16, false, true));
  MRV_CHECK(interpolate8x8_h_rnd1, CheckInterpolate(c, MRV_SLOT(interpolate8x8_h_rnd1), 8, false, false));
  MRV_CHECK(interpolate8x8_v_rnd1, CheckInterpolate(c, MRV_SLOT(interpolate8x8_v_rnd1), 8, false, false));
  MRV_CHECK(interpolate8x8_hv_rnd1, CheckInterpolate(c, MRV_SLOT(interpolate8x8_hv_rnd1), 8, false, false));
  MRV_CHECK(interpolate16x16_h_rnd1, CheckInterpolate(c, MRV_SLOT(interpolate16x16_h_rnd1), 16, false, true));
  MRV_CHECK(interpolate16x16_v_rnd1, CheckInterpolate(c, MRV_SLOT(interpolate16x16_v_rnd1), 16, false, true));
  MRV_CHECK(interpolate16x16_hv_rnd1, CheckInterpolate(c, MRV_SLOT(interpolate16x16_hv_rnd1), 16, false, true));
  MRV_CHECK(enc_interpolate8x8_h, CheckInterpolate(c, MRV_SLOT(enc_interpolate8x8_h), 8, false, false));
  MRV_CHECK(enc_interpolate8x8_v, CheckInterpolate(c, MRV_SLOT(enc_interpolate8x8_v), 8, false, false));
  MRV_CHECK(enc_interpolate8x8_hv, CheckInterpolate(c, MRV_SLOT(enc_interpolate8x8_hv), 8, false, false));
  MRV_CHECK(enc_interpolate16x16_h, CheckInterpolate(c, MRV_SLOT(enc_interpolate16x16_h), 16, true, true));
  MRV_CHECK(enc_interpolate16x16_v, CheckInterpolate(c, MRV_SLOT(enc_interpolate16x16_v), 16, true, true));
  MRV_CHECK(enc_interpolate16x16_hv, CheckInterpolate(c, MRV_SLOT(enc_interpolate16x16_hv), 16, true, true));
  MRV_CHECK(add_residual8x8, CheckAddResidual(c, MRV_SLOT(add_residual8x8)));
  MRV_CHECK(sub_prediction8x8, CheckSubPrediction(c, MRV_SLOT(sub_prediction8x8)));
  MRV_CHECK(block_cbp, CheckBlockCbp(c, MRV_SLOT(block_cbp)));
  MRV_CHECK(sad8, CheckSad(c, MRV_SLOT(sad8), 8, false));
  MRV_CHECK(sad16, CheckSad(c, MRV_SLOT(sad16), 16, true));
  MRV_CHECK(dev16, CheckDev16(c, MRV_SLOT(dev16)));
  MRV_CHECK(quant_dequant_inter, CheckQuantDequant(c, MRV_SLOT(quant_dequant_inter)));
  MRV_CHECK(quant_intra, CheckQuant(c, MRV_SLOT(quant_intra), true, true));
  MRV_CHECK(quant_inter, CheckQuant(c, MRV_SLOT(quant_inter), true, false));
  MRV_CHECK(dequant_intra, CheckQuant(c, MRV_SLOT(dequant_intra), false, true));
  MRV_CHECK(dequant_inter, CheckQuant(c, MRV_SLOT(dequant_inter), false, false));
  MRV_CHECK(transfer_8to16copy, CheckWiden(c, MRV_SLOT(transfer_8to16copy)));
  MRV_CHECK(transfer_8to16copy_b, CheckWiden(c, MRV_SLOT(transfer_8to16copy_b)));
  MRV_CHECK(transfer_16to8copy, CheckNarrow(c, MRV_SLOT(transfer_16to8copy), false));
  MRV_CHECK(transfer_16to8copy_max255, CheckNarrow(c, MRV_SLOT(transfer_16to8copy_max255), true));
  MRV_CHECK(copy8x8, CheckCopy8x8(c, MRV_SLOT(copy8x8)));
  MRV_CHECK(transfer_8to16_line, CheckLineWiden(c, MRV_SLOT(transfer_8to16_line)));
  MRV_CHECK(transfer_8to16_line_b, CheckLineWiden(c, MRV_SLOT(transfer_8to16_line_b)));
  MRV_CHECK(transfer_16to8_line, CheckLineNarrow(c, MRV_SLOT(transfer_16to8_line), false));
  MRV_CHECK(transfer_16to8_line_max255, CheckLineNarrow(c, MRV_SLOT(transfer_16to8_line_max255), true));
  MRV_CHECK(yv12_copy, CheckYv12Copy(c, MRV_SLOT(yv12_copy)));
  // The progressive BGR and BGRA outputs may be computed with six fraction
  // bits: within two steps of the table-driven portable forms.
#define MRV_CHECK_CONVERTERS(name)                                                                     \
  MRV_CHECK(planar_to_##name,                                                                          \
            CheckOutputConvert(c, MRV_SLOT(planar_to_##name), #name,                                   \
                               std::strcmp(#name, "bgr") == 0 || std::strcmp(#name, "bgra") == 0 ? 2 : 0)); \
  MRV_CHECK(planar_to_##name##i, CheckOutputConvert(c, MRV_SLOT(planar_to_##name##i), #name, 0));      \
  MRV_CHECK(name##_to_planar, CheckInputConvert(c, MRV_SLOT(name##_to_planar), #name));                \
  MRV_CHECK(name##i_to_planar, CheckInputConvert(c, MRV_SLOT(name##i_to_planar), #name));
  // Expands, for each converter format, to four checks: progressive and interlaced ("i") outputs
  // and inputs. A tolerance of 2 applies only to progressive BGR and BGRA output.
  MRV_CONVERTER_FORMATS(MRV_CHECK_CONVERTERS)
#undef MRV_CHECK_CONVERTERS
  MRV_CHECK(frame_average_add, CheckAverageAdd(c, MRV_SLOT(frame_average_add)));
  // Removal has the same signature and inputs as addition, so it shares the check.
  MRV_CHECK(frame_average_remove, CheckAverageAdd(c, MRV_SLOT(frame_average_remove)));
  MRV_CHECK(frame_average_update, CheckAverageUpdate(c, MRV_SLOT(frame_average_update)));
  MRV_CHECK(frame_average_div4, CheckAverageDiv(c, MRV_SLOT(frame_average_div4), false));
  MRV_CHECK(frame_average_div5, CheckAverageDiv(c, MRV_SLOT(frame_average_div5), true));
  MRV_CHECK(frame_average_update_div5, CheckAverageUpdateDiv(c, MRV_SLOT(frame_average_update_div5)));
  MRV_CHECK(change_map, CheckChangeMap(c, MRV_SLOT(change_map)));
#undef MRV_CHECK
#undef MRV_SLOT
  return checks;
}

// Bench mode: the decoder's picture adjustment of a D1 picture (every
// control away from neutral), which has no processor-specific form, against
// the tier's conversion of the same picture to YUYV, the step it comes
// before.
void BenchAdjustment(const KernelTier& tier, Checker& c) {
  const int w = kD1Width, h = kD1Height;
  // adjusted holds a planar picture: the luma, then u, then v.
  std::vector<uint8_t> y(size_t(w) * h), u(size_t(w) * h / 4), v(u.size()), adjusted(y.size() + 2 * u.size());
  std::vector<uint8_t> packed(2 * y.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(c.Uniform(0, 255));
  for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(c.Uniform(0, 255)), v[i] = uint8_t(c.Uniform(0, 255));
  const mrv_kernel_table table = mrvtest::TableOf(tier.flags);
  uint8_t* adjusted_u = adjusted.data() + y.size();
  c.Race(
      "picture adjustment (D1)", "adjust",
      [&] {
        // Brightness 10, contrast 140, hue 30 and saturation 80, each away from the neutral 0,
        // 128, 0 and 64.
        mrv_adjust_luma(adjusted.data(), y.data(), w, h, w, 10, 140);
        mrv_adjust_chroma(adjusted_u, adjusted_u + u.size(), u.data(), v.data(), w / 2, h / 2, w / 2, 30, 80);
      },
      "to yuyv", [&] { table.planar_to_yuyv(packed.data(), 2 * w, y.data(), u.data(), v.data(), w, w / 2, w, h, 0); });
}

// Checks (or times) every slot of one tier; the number of failed slots.
int CheckTier(const KernelTier& tier, Checker& c) {
  // Flags 0 give the table of portable kernels.
  const mrv_kernel_table ref = mrvtest::TableOf(0);
  const mrv_kernel_table test = mrvtest::TableOf(tier.flags);
  const std::map<std::string, SlotCheck> checks = SlotChecks();
  std::printf("%s %s:\n", c.bench() ? "timing" : "checking", tier.name);
  int failed = 0;
// Runs each slot that MRV_KERNEL_SLOTS lists. A slot with no registered check counts as failed
// rather than passing unchecked.
#define MRV_RUN_SLOT(type, member)                                                  \
  {                                                                                 \
    auto check = checks.find(#member);                                              \
    c.BeginSlot();                                                                  \
    if (check == checks.end()) {                                                    \
      c.Expect(false, #member, "the checker has no check for this slot");           \
    } else {                                                                        \
      check->second(c, ref, test);                                                  \
    }                                                                               \
    failed += !c.EndSlot(#member, VariantName(&mrv_kernel_table::member, test.member)); \
  }
  MRV_KERNEL_SLOTS(MRV_RUN_SLOT)
#undef MRV_RUN_SLOT
  return failed;
}

}  // namespace
}  // namespace checkasm

int main(int argc, char** argv) {
  std::string cpu = "all";
  // A fresh seed unless --seed gives one.
  uint32_t seed = std::random_device()();
  int iterations = 64;
  bool bench = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // rfind(prefix, 0) == 0 is true only when the argument starts with the prefix.
    if (arg.rfind("--cpu=", 0) == 0) {
      cpu = arg.substr(6);
    } else if (arg.rfind("--seed=", 0) == 0) {
      seed = uint32_t(std::strtoul(arg.c_str() + 7, nullptr, 10));
    } else if (arg.rfind("--iterations=", 0) == 0) {
      // At least 1, so text that does not parse, read as 0, gives one iteration.
      iterations = std::max(1, std::atoi(arg.c_str() + 13));
    } else if (arg == "--bench") {
      bench = true;
    } else {
      // Any other argument ends the run with exit code 2 before anything is checked.
      std::fprintf(stderr, "usage: %s [--cpu=c|mmx|mmxext|sse2|sse3|all] [--seed=N] [--iterations=N] [--bench]\n",
                   argv[0]);
      return 2;
    }
  }
  // One Checker's random stream runs through every tier in turn. To get the same inputs again,
  // repeat with both the same --seed and the same --cpu.
  std::printf("checkasm: seed %u (repeat with --seed=%u), usable flags 0x%x\n", seed, seed, mrvtest::UsableCpuFlags());
  checkasm::Checker checker(seed, iterations, bench);
  int failed = 0;
  bool known = false;
  for (const mrvtest::KernelTier& tier : mrvtest::KernelTiers()) {
    if (cpu != "all" && cpu != tier.name) continue;
    // Set even for a tier this processor cannot run, so an existing tier name never counts as
    // unknown.
    known = true;
    if (!mrvtest::TierUsable(tier)) {
      // A tier the processor cannot run is skipped, not counted as failed.
      std::printf("%s: this processor cannot run it; nothing checked\n", tier.name);
      continue;
    }
    failed += checkasm::CheckTier(tier, checker);
    // Bench mode also times the picture adjustment once for each tier it timed.
    if (bench) checkasm::BenchAdjustment(tier, checker);
  }
  if (!known) {
    std::fprintf(stderr, "unknown tier %s\n", cpu.c_str());
    return 2;
  }
  // Exit code 1 when any slot failed, 0 when all passed.
  if (failed != 0) {
    std::printf("checkasm: %d slot checks FAILED (seed %u)\n", failed, seed);
    return 1;
  }
  std::printf("checkasm: all slots %s\n", bench ? "timed" : "passed");
  return 0;
}
