#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decode/Yuy2Pack.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr int kGuardBytes = 64;

// A plane of `rows` rows at `pitch` bytes, random inside, guard bytes around
// and between rows.
struct Plane {
  Plane(int pitch, int rows, std::mt19937& random) : pitch(pitch), bytes(kGuardBytes * 2 + pitch * rows) {
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
  }
  uint8_t* data() { return bytes.data() + kGuardBytes; }
  int pitch;
  std::vector<uint8_t> bytes;
};

// An output picture with guard bytes behind each row's width x 2 bytes and
// around the whole.
struct Output {
  Output(int width, int height, int pitch)
      : width(width), height(height), pitch(pitch), bytes(kGuardBytes * 2 + pitch * height, kGuard) {}
  uint8_t* data() { return bytes.data() + kGuardBytes; }
  // True when no byte outside the picture's rows was written.
  bool GuardsIntact() const {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const long offset = static_cast<long>(i) - kGuardBytes;
      const bool inside = offset >= 0 && offset < static_cast<long>(pitch) * height && offset % pitch < width * 2;
      if (!inside && bytes[i] != kGuard) return false;
    }
    return true;
  }
  int width, height, pitch;
  std::vector<uint8_t> bytes;
};

struct PackCase {
  int width;
  int height;
  int yPad;   // luma pitch = width + yPad
  int uPad;   // chroma pitches = (width + 1) / 2 + pad
  int vPad;
  int dstPad; // output pitch = width x 2 + dstPad
};

class Yuy2Pack : public ::testing::TestWithParam<PackCase> {};

TEST_P(Yuy2Pack, FastPackerMatchesTheReference) {
  const PackCase& c = GetParam();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const int chromaWidth = (c.width + 1) / 2;
  const int chromaRows = (c.height + 1) / 2;
  Plane y(c.width + c.yPad, c.height, random);
  Plane u(chromaWidth + c.uPad, chromaRows, random);
  Plane v(chromaWidth + c.vPad, chromaRows, random);
  const int dstPitch = c.width * 2 + c.dstPad;
  Output fast(c.width, c.height, dstPitch);
  Output reference(c.width, c.height, dstPitch);

  PackYuv420ToYuy2(y.data(), y.pitch, u.data(), u.pitch, v.data(), v.pitch, fast.data(), dstPitch, c.width,
                   c.height);
  PackYuv420ToYuy2Reference(y.data(), y.pitch, u.data(), u.pitch, v.data(), v.pitch, reference.data(), dstPitch,
                            c.width, c.height);
  EXPECT_EQ(fast.bytes, reference.bytes);
  EXPECT_TRUE(fast.GuardsIntact());
  EXPECT_TRUE(reference.GuardsIntact());

  // The reference itself: Y0 U Y1 V, one chroma sample for each 2 x 2 block.
  const int r = c.height - 1;
  const int x = c.width - 1;
  const uint8_t* last = reference.data() + r * dstPitch + x * 2;
  EXPECT_EQ(last[0], y.data()[r * y.pitch + x]);
  const Plane& chroma = x % 2 == 0 ? u : v;
  EXPECT_EQ(last[1], chroma.bytes[kGuardBytes + (r / 2) * chroma.pitch + x / 2]);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Yuy2Pack,
                         ::testing::Values(PackCase{352, 288, 0, 0, 0, 0}, PackCase{704, 576, 0, 0, 0, 0},
                                           PackCase{360, 242, 0, 0, 0, 0}, PackCase{2, 2, 0, 0, 0, 0},
                                           PackCase{18, 2, 0, 0, 0, 0}, PackCase{353, 289, 0, 0, 0, 0},
                                           // Padded pitches, as decoders lay out their planes.
                                           PackCase{352, 288, 32, 16, 16, 64}, PackCase{353, 289, 47, 9, 9, 6},
                                           // Chroma pitches that are not half the luma pitch, and differ.
                                           PackCase{352, 288, 64, 0, 40, 0}, PackCase{18, 2, 14, 3, 1, 2},
                                           PackCase{1, 1, 0, 0, 0, 0}, PackCase{3, 5, 1, 2, 0, 0}));

}  // namespace
