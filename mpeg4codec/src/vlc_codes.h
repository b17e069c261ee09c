// The code lists of the macroblock layer as ISO/IEC 14496-2 tables them:
// MCBPC, CBPY, the short intra DC size codes and the motion codes. The
// decoder's lookups and the encoder's code tables are both made from these
// lists at compile time, so the two can never disagree.
#pragma once

#include <cstdint>

struct mrv_vlc_code {
  int length;
  uint32_t bits;
  int value;
};

// MCBPC of I-VOPs: value = mode + 16 * cbpc.
inline constexpr mrv_vlc_code mrv_mcbpc_intra_vlc[] = {
    {1, 0b1, 3},        {3, 0b001, 3 + 16},    {3, 0b010, 3 + 32},    {3, 0b011, 3 + 48},
    {4, 0b0001, 4},     {6, 0b000001, 4 + 16}, {6, 0b000010, 4 + 32}, {6, 0b000011, 4 + 48},
};

// The stuffing code that may stand in place of an MCBPC.
inline constexpr mrv_vlc_code mrv_mcbpc_stuffing_vlc = {9, 0b000000001, 255};

// MCBPC of P-VOPs: value = mode + 16 * cbpc; the stuffing code gives 255.
inline constexpr mrv_vlc_code mrv_mcbpc_inter_vlc[] = {
    {1, 0b1, 0},           {4, 0b0011, 16},       {4, 0b0010, 32},       {6, 0b000101, 48},
    {3, 0b011, 1},         {7, 0b0000111, 17},    {7, 0b0000110, 33},    {9, 0b000000101, 49},
    {3, 0b010, 2},         {7, 0b0000101, 18},    {7, 0b0000100, 34},    {8, 0b00000101, 50},
    {5, 0b00011, 3},       {8, 0b00000100, 19},   {8, 0b00000011, 35},   {7, 0b0000011, 51},
    {6, 0b000100, 4},      {9, 0b000000100, 20},  {9, 0b000000011, 36},  {9, 0b000000010, 52},
    mrv_mcbpc_stuffing_vlc,
};

// CBPY, intra form (block 0 in bit 3).
inline constexpr mrv_vlc_code mrv_cbpy_vlc[] = {
    {4, 0b0011, 0},  {5, 0b00101, 1}, {5, 0b00100, 2}, {4, 0b1001, 3},  {5, 0b00011, 4},   {4, 0b0111, 5},
    {6, 0b000010, 6}, {4, 0b1011, 7}, {5, 0b00010, 8}, {6, 0b000011, 9}, {4, 0b0101, 10}, {4, 0b1010, 11},
    {4, 0b0100, 12}, {4, 0b1000, 13}, {4, 0b0110, 14}, {2, 0b11, 15},
};

// dct_dc_size_luminance 0..4; a size s of 5..12 is s - 2 zeros and a one.
inline constexpr mrv_vlc_code mrv_dc_size_luma_vlc[] = {
    {3, 0b011, 0}, {2, 0b11, 1}, {2, 0b10, 2}, {3, 0b010, 3}, {3, 0b001, 4},
};
// dct_dc_size_chrominance: a size s of 0..2 is the 2 bits 3 - s; one of
// 3..12 is s - 1 zeros and a one.

// motion_code 0, and the magnitudes 1..32 without the sign bit that follows them.
inline constexpr mrv_vlc_code mrv_motion_vlc[] = {
    {1, 0b1, 0},
    {2, 0b01, 1},            {3, 0b001, 2},           {4, 0b0001, 3},          {6, 0b000011, 4},
    {7, 0b0000101, 5},       {7, 0b0000100, 6},       {7, 0b0000011, 7},       {9, 0b000001011, 8},
    {9, 0b000001010, 9},     {9, 0b000001001, 10},    {10, 0b0000010001, 11},  {10, 0b0000010000, 12},
    {10, 0b0000001111, 13},  {10, 0b0000001110, 14},  {10, 0b0000001101, 15},  {10, 0b0000001100, 16},
    {10, 0b0000001011, 17},  {10, 0b0000001010, 18},  {10, 0b0000001001, 19},  {10, 0b0000001000, 20},
    {10, 0b0000000111, 21},  {10, 0b0000000110, 22},  {10, 0b0000000101, 23},  {10, 0b0000000100, 24},
    {11, 0b00000000111, 25}, {11, 0b00000000110, 26}, {11, 0b00000000101, 27}, {11, 0b00000000100, 28},
    {11, 0b00000000011, 29}, {11, 0b00000000010, 30}, {12, 0b000000000011, 31}, {12, 0b000000000010, 32},
};
