// The column passes of the fixed-point transforms, written once over a
// register of 16-bit lanes (simd_words.h): x[k] holds row k of as many
// columns as a register has lanes. Every addition and subtraction
// saturates, mulhi(a, c) is (a * c) >> 16 and left shifts keep the low 16
// bits.
#pragma once

#include "dct_fixed.h"

namespace mrv_dct_fixed {

// Which order the odd part of the inverse column pass takes its sums in.
// They differ only where a 16-bit intermediate saturates.
enum class OddSums {
  kProductFirst,  // t1 = (mulhi(x3, TG3M1) + x3) - x5, t2 = (mulhi(x5, TG3M1) + x3) + x5
  kPairFirst,     // t1 = mulhi(x3, TG3M1) + (x3 - x5), t2 = mulhi(x5, TG3M1) + (x3 + x5)
};

// Inverse column pass: the row pass's outputs in, samples out (divided by 64).
template <class W, OddSums kOrder>
inline void IdctColumns(typename W::V x[8]) {
  using V = typename W::V;
  const V tg1 = W::Splat(kTg1), tg2 = W::Splat(kTg2), tg3m1 = W::Splat(kTg3m1), cos4 = W::Splat(kCos4);
  V t1, t2;
  if (kOrder == OddSums::kProductFirst) {
    t1 = W::Subs(W::Adds(W::MulHi(x[3], tg3m1), x[3]), x[5]);
    t2 = W::Adds(W::Adds(W::MulHi(x[5], tg3m1), x[3]), x[5]);
  } else {
    t1 = W::Adds(W::MulHi(x[3], tg3m1), W::Subs(x[3], x[5]));
    t2 = W::Adds(W::MulHi(x[5], tg3m1), W::Adds(x[3], x[5]));
  }
  const V t3 = W::Adds(W::MulHi(x[7], tg1), x[1]);
  const V t4 = W::Subs(W::MulHi(x[1], tg1), x[7]);
  const V b0 = W::Adds(t3, t2), b3 = W::Subs(t4, t1);
  const V u = W::Subs(t3, t2), v = W::Adds(t4, t1);
  V b1 = W::MulHi(W::Adds(u, v), cos4);
  b1 = W::Adds(b1, b1);
  V b2 = W::MulHi(W::Subs(u, v), cos4);
  b2 = W::Adds(b2, b2);

  const V tm26 = W::Subs(W::MulHi(x[2], tg2), x[6]);
  const V tp26 = W::Adds(W::MulHi(x[6], tg2), x[2]);
  const V tp04 = W::Adds(x[0], x[4]), tm04 = W::Subs(x[0], x[4]);
  const V a0 = W::Adds(tp04, tp26), a3 = W::Subs(tp04, tp26);
  const V a1 = W::Adds(tm04, tm26), a2 = W::Subs(tm04, tm26);

  x[0] = W::template Sra<6>(W::Adds(a0, b0));
  x[7] = W::template Sra<6>(W::Subs(a0, b0));
  x[1] = W::template Sra<6>(W::Adds(a1, b1));
  x[6] = W::template Sra<6>(W::Subs(a1, b1));
  x[2] = W::template Sra<6>(W::Adds(a2, b2));
  x[5] = W::template Sra<6>(W::Subs(a2, b2));
  x[3] = W::template Sra<6>(W::Adds(a3, b3));
  x[4] = W::template Sra<6>(W::Subs(a3, b3));
}

// Forward column pass: samples or residuals in, scaled coefficients out
// for the forward row pass.
template <class W>
inline void FdctColumns(typename W::V x[8]) {
  using V = typename W::V;
  const V tg1 = W::Splat(kTg1), tg2 = W::Splat(kTg2), tg3m1 = W::Splat(kTg3m1), cos4 = W::Splat(kCos4);
  const V one = W::Splat(1);
  const V t0 = W::Adds(x[0], x[7]), t7 = W::Subs(x[0], x[7]);
  const V t1 = W::Adds(x[1], x[6]), t6 = W::Subs(x[1], x[6]);
  const V t2 = W::Adds(x[2], x[5]), t5 = W::Subs(x[2], x[5]);
  const V t3 = W::Adds(x[3], x[4]), t4 = W::Subs(x[3], x[4]);
  const V t13 = W::Subs(t0, t3), t12 = W::Subs(t1, t2);
  const V t10 = W::Adds(W::Adds(t3, t3), t13), t11 = W::Adds(W::Adds(t2, t2), t12);
  // Scaled: the even part and the odd inputs by 8, the rotated pair by 16.
  const V s10 = W::template Sll<3>(t10), s11 = W::template Sll<3>(t11);
  const V s12 = W::template Sll<3>(t12), s13 = W::template Sll<3>(t13);
  const V s4 = W::template Sll<3>(t4), s7 = W::template Sll<3>(t7);
  const V s5 = W::template Sll<4>(t5), s6 = W::template Sll<4>(t6);

  const V y4 = W::Subs(s10, s11);
  const V y0 = W::Adds(W::Adds(s11, s11), y4);
  const V d = W::Subs(s6, s5);
  const V e = W::Adds(W::Adds(s5, s5), d);
  const V y2 = W::Or(W::Adds(W::MulHi(s12, tg2), s13), one);
  const V y6 = W::Or(W::Subs(W::MulHi(s13, tg2), s12), one);
  const V e1 = W::Or(W::MulHi(e, cos4), one);
  const V d1 = W::MulHi(d, cos4);
  const V p = W::Subs(s4, d1), s = W::Adds(s4, d1);
  const V q = W::Subs(s7, e1), r = W::Adds(s7, e1);

  x[0] = y0;
  x[4] = y4;
  x[2] = y2;
  x[6] = y6;
  x[1] = W::Adds(W::MulHi(s, tg1), r);
  x[7] = W::Subs(W::MulHi(r, tg1), s);
  x[3] = W::Subs(q, W::Adds(W::MulHi(p, tg3m1), p));
  x[5] = W::Adds(p, W::Adds(W::MulHi(q, tg3m1), q));
}

}  // namespace mrv_dct_fixed
