#include "audio/MuLaw.h"

namespace {

// G.711 µ-law expansion: the byte is complemented; bit 7 is the sign,
// bits 4-6 the segment, bits 0-3 the step within it.
constexpr int16_t ExpandMuLaw(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4)) - 0x84;
  return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

constexpr std::array<int16_t, 256> MakeTable() {
  std::array<int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = ExpandMuLaw(static_cast<uint8_t>(i));
  return table;
}

}  // namespace

constexpr std::array<int16_t, 256> g_MuLawTable = MakeTable();
static_assert(g_MuLawTable[0xFF] == 0 && g_MuLawTable[0x7F] == 0 && g_MuLawTable[0x80] == 32124 &&
                  g_MuLawTable[0x00] == -32124 && g_MuLawTable[0xF0] == 120,
              "G.711 µ-law");

uint8_t LinearToALaw(int16_t sample) {
  // G.711 A-law works on the 13-bit magnitude; even bits are inverted.
  static const int kSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int pcm = sample >> 3;
  int mask = 0xD5;
  if (pcm < 0) {
    mask = 0x55;
    pcm = -pcm - 1;
  }
  int segment = 0;
  while (segment < 8 && pcm > kSegmentEnd[segment]) ++segment;
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int code = segment << 4;
  code |= (segment < 2 ? (pcm >> 1) : (pcm >> segment)) & 0x0F;
  return static_cast<uint8_t>(code ^ mask);
}
