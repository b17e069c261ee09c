// The frame-averaging kernels in each of their forms (the portable ones and
// the SSE2 ones where the processor runs them): the filter's worked cases,
// runs of any length, and the change map over real picture widths. (The
// kernel checker compares the forms on random input too.)
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "guarded_buffer.h"
#include "kernel_tiers.h"
#include "mrv/cpu.h"
#include "mrv/kernels.h"
#include "stream_decode.h"

namespace {

using mrvtest::Variants;

bool IsPortable(const std::string& variant) { return variant == "c"; }

TEST(FrameAverage, AccumulatesAndDividesPictures) {
  for (const auto& add : Variants(&mrv_kernel_table::frame_average_add)) {
    std::vector<uint16_t> acc(37, 0);
    const std::vector<uint8_t> picture(37, 200);
    for (int k = 0; k < 4; ++k) add.kernel(acc.data(), picture.data(), 37);
    EXPECT_EQ(acc, std::vector<uint16_t>(37, 800)) << add.name;
    for (const auto& div4 : Variants(&mrv_kernel_table::frame_average_div4)) {
      std::vector<uint8_t> out(37, 0);
      div4.kernel(out.data(), acc.data(), 37);
      EXPECT_EQ(out, std::vector<uint8_t>(37, 200)) << add.name << " " << div4.name;
    }
    for (const auto& remove : Variants(&mrv_kernel_table::frame_average_remove)) {
      std::vector<uint16_t> left = acc;
      remove.kernel(left.data(), picture.data(), 37);
      EXPECT_EQ(left, std::vector<uint16_t>(37, 600)) << add.name << " " << remove.name;
    }
  }
}

// The quotients where the forms differ by design: the SSE2 div5 takes a
// reciprocal approximation and both SSE2 divisions saturate, where the
// portable forms are exact and keep the low 8 bits.
TEST(FrameAverage, DivisionFormsGiveTheirNamedQuotients) {
  const struct {
    uint16_t sum;
    int div4_c, div4_sse2, div5_c, div5_sse2;
  } cases[] = {{1275, 62, 255, 255, 254}, {64, 16, 16, 12, 13}, {1020, 255, 255, 204, 204},
               {1024, 0, 255, 204, 205}, {0, 0, 0, 0, 0}, {65535, 255, 255, 51, 255}};
  for (const auto& c : cases) {
    const auto expect = [&](mrv_average_div_fn* mrv_kernel_table::*slot, int portable, int sse2) {
      for (const auto& div : Variants(slot)) {
        uint8_t out[17];
        const std::vector<uint16_t> acc(17, c.sum);
        div.kernel(out, acc.data(), 17);
        EXPECT_EQ(out[0], IsPortable(div.name) ? portable : sse2) << c.sum << " " << div.name;
        EXPECT_EQ(out[16], out[0]) << "the tail as the step " << c.sum << " " << div.name;
      }
    };
    expect(&mrv_kernel_table::frame_average_div4, c.div4_c, c.div4_sse2);
    expect(&mrv_kernel_table::frame_average_div5, c.div5_c, c.div5_sse2);
  }
}

// The portable division by 5 is exact for every 16-bit sum (stored as its
// low 8 bits), with and without the update before it.
TEST(FrameAverage, PortableDivisionBy5IsExact) {
  std::vector<uint16_t> acc(65536);
  for (size_t i = 0; i < acc.size(); ++i) acc[i] = uint16_t(i);
  std::vector<uint8_t> out(acc.size()), same(acc.size(), 9);
  mrv_frame_average_div5_c(out.data(), acc.data(), int(acc.size()));
  for (size_t i = 0; i < acc.size(); ++i) ASSERT_EQ(out[i], uint8_t(i / 5)) << i;
  std::vector<uint8_t> updated(acc.size());
  mrv_frame_average_update_div5_c(updated.data(), acc.data(), same.data(), same.data(), int(acc.size()));
  EXPECT_EQ(updated, out);
}

TEST(FrameAverage, UpdateWithEqualPicturesKeepsTheSums) {
  std::mt19937 random(7);
  std::vector<uint8_t> picture(1000);
  std::vector<uint16_t> acc(1000);
  for (auto& p : picture) p = uint8_t(random());
  for (auto& a : acc) a = uint16_t(random());
  for (const auto& update : Variants(&mrv_kernel_table::frame_average_update)) {
    std::vector<uint16_t> sums = acc;
    update.kernel(sums.data(), picture.data(), picture.data(), 1000);
    EXPECT_EQ(sums, acc) << update.name;
  }
}

TEST(FrameAverage, DivideChoosesByDivisor) {
  const struct {
    int divisor;
    uint16_t sum;
    int out;  // -1: nothing written
  } cases[] = {{8, 12, 2}, {8, 11, 1}, {7, 13, 1}, {6, 13, 2}, {3, 13, 4}, {2, 13, 6}, {1, 300, 44},
               {4, 13, 3}, {5, 13, 2}, {9, 13, -1}, {0, 13, -1}, {-4, 13, -1}, {8, 65535, 0}};
  mrvtest::PublishKernels(0u);
  for (const auto& c : cases) {
    const std::vector<uint16_t> acc(3, c.sum);
    std::vector<uint8_t> out(4, 0xA5);
    mrv_frame_average_divide(out.data(), acc.data(), c.divisor, 3);
    EXPECT_EQ(out[2], c.out < 0 ? 0xA5 : c.out) << c.divisor << " " << c.sum;
    EXPECT_EQ(out[3], 0xA5) << c.divisor;
  }
  // 4 and 5 go through the slots: the published form's quotient.
  if (mrvtest::UsableCpuFlags() & MRV_CPU_SSE2) {
    mrvtest::PublishKernels(MRV_CPU_MMX | MRV_CPU_MMXEXT | MRV_CPU_SSE2);
    const std::vector<uint16_t> acc(3, 64);
    uint8_t out[3] = {};
    mrv_frame_average_divide(out, acc.data(), 5, 3);
    EXPECT_EQ(out[2], 13);
    mrvtest::PublishKernels(0u);
  }
}

TEST(FrameAverage, ChangeMapMarksBeyondTheThreshold) {
  const struct {
    int first, second, threshold, mark;
  } cases[] = {{100, 116, 15, 1},  {100, 115, 15, 0}, {100, 85, 15, 0},  {100, 84, 15, 255}, {0, 255, 15, 1},
               {255, 0, 15, 255},  {7, 250, 240, 1},  {250, 7, 240, 255}, {0, 255, 255, 0},  {5, 5, -1, 255},
               {5, 5, INT32_MIN, 255}, {0, 255, INT32_MAX, 0}};
  for (const auto& map : Variants(&mrv_kernel_table::change_map)) {
    for (const auto& c : cases) {
      // A 33-sample run: two steps of 16 and a rest.
      const std::vector<uint8_t> first(33, uint8_t(c.first)), second(33, uint8_t(c.second));
      std::vector<uint8_t> out(34, 0xA5);
      map.kernel(out.data(), first.data(), second.data(), 11, 3, c.threshold);
      const std::string what = map.name + " " + std::to_string(c.first) + "->" + std::to_string(c.second) +
                               " threshold " + std::to_string(c.threshold);
      EXPECT_EQ(out[0], c.mark) << what;
      EXPECT_EQ(out[32], c.mark) << what;
      EXPECT_EQ(out[33], 0xA5) << what;
    }
  }
}

// Random runs of the counts around the SSE2 step, read from data that ends
// at an inaccessible page: every form gives the portable results and
// writes nothing past the count.
TEST(FrameAverage, FormsAgreeOnRunsOfAnyLength) {
  std::mt19937 random(28);
  for (int n : {1, 15, 16, 17, 31, 33, 64 * 1024 + 7}) {
    const size_t count = static_cast<size_t>(n);
    std::vector<uint8_t> a(count), b(count);
    std::vector<uint16_t> sums(size_t(n) + 1, 0xBEEF);
    for (auto& v : a) v = uint8_t(random());
    for (auto& v : b) v = uint8_t(random());
    for (size_t i = 0; i < size_t(n); ++i) sums[i] = uint16_t(random() % 1276);
    const mrvtest::GuardedBuffer newer(a, 1), older(b, 3);
    for (const auto& add : Variants(&mrv_kernel_table::frame_average_add)) {
      std::vector<uint16_t> ref = sums, got = sums;
      mrv_frame_average_add_c(ref.data(), newer.data(), n);
      add.kernel(got.data(), newer.data(), n);
      EXPECT_EQ(got, ref) << add.name << " n " << n;
    }
    for (const auto& remove : Variants(&mrv_kernel_table::frame_average_remove)) {
      std::vector<uint16_t> ref = sums, got = sums;
      mrv_frame_average_remove_c(ref.data(), older.data(), n);
      remove.kernel(got.data(), older.data(), n);
      EXPECT_EQ(got, ref) << remove.name << " n " << n;
    }
    for (const auto& update : Variants(&mrv_kernel_table::frame_average_update)) {
      std::vector<uint16_t> ref = sums, got = sums;
      mrv_frame_average_update_c(ref.data(), newer.data(), older.data(), n);
      update.kernel(got.data(), newer.data(), older.data(), n);
      EXPECT_EQ(got, ref) << update.name << " n " << n;
    }
    for (const auto& map : Variants(&mrv_kernel_table::change_map)) {
      std::vector<uint8_t> ref(size_t(n) + 1, 0xA5), got(size_t(n) + 1, 0xA5);
      mrv_change_map_c(ref.data(), newer.data(), older.data(), n, 1, 15);
      map.kernel(got.data(), newer.data(), older.data(), n, 1, 15);
      EXPECT_EQ(got, ref) << map.name << " n " << n;
    }
  }
}

// Over a 176 x 144 luma plane (a width that is no multiple of 32), with
// differences of every size, into a third run and over either input.
TEST(FrameAverage, ChangeMapOverAQcifPlane) {
  const int w = 176, h = 144;
  std::mt19937 random(176);
  std::vector<uint8_t> first(size_t(w) * h), second(first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    first[i] = uint8_t(random());
    // Runs of small changes and of changes beyond +-240.
    const int kind = int(i / 7 % 3);
    second[i] = kind == 0 ? uint8_t(first[i] + random() % 33 - 16) : (kind == 1 ? uint8_t(255 - first[i]) : first[i]);
  }
  std::vector<uint8_t> ref(first.size());
  mrv_change_map_c(ref.data(), first.data(), second.data(), w, h, 15);
  size_t marked = 0;
  for (uint8_t m : ref) marked += m != 0;
  EXPECT_GT(marked, first.size() / 4);
  for (const auto& map : Variants(&mrv_kernel_table::change_map)) {
    std::vector<uint8_t> out(first.size()), over_first = first, over_second = second;
    map.kernel(out.data(), first.data(), second.data(), w, h, 15);
    map.kernel(over_first.data(), over_first.data(), second.data(), w, h, 15);
    map.kernel(over_second.data(), first.data(), over_second.data(), w, h, 15);
    EXPECT_EQ(out, ref) << map.name;
    EXPECT_EQ(over_first, ref) << map.name;
    EXPECT_EQ(over_second, ref) << map.name;
  }
}

}  // namespace
