// G.711 companding of the audio records and the talk-back side.
#pragma once

#include <array>
#include <cstdint>

// The 16-bit sample of every µ-law byte: the 14-bit G.711 magnitude times 4
// (0xFF and 0x7F give 0, 0x80 gives 32,124, 0x00 gives -32,124).
extern const std::array<int16_t, 256> g_MuLawTable;

inline int16_t MuLawToLinear(uint8_t code) { return g_MuLawTable[code]; }

// The G.711 A-law byte of a 16-bit sample.
uint8_t LinearToALaw(int16_t sample);
