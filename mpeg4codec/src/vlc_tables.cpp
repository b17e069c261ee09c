// The code tables of the macroblock layer and their readers.
#include <mutex>

#include "vlc.h"
#include "vlc_codes.h"

// Entry k of each order is the raster index (row * 8 + column) of the k-th coefficient scanned.
// The orders are indexed by MRV_SCAN_ZIGZAG, MRV_SCAN_HORIZONTAL and MRV_SCAN_VERTICAL.
const uint16_t mrv_scan_tables[3][64] = {
    {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
     41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
     30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63},
    {0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14, 13, 12, 19, 18, 24, 25,
     32, 33, 26, 27, 20, 21, 22, 23, 28, 29, 30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37,
     38, 39, 44, 45, 46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63},
    {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
     4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
     52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63},
};

namespace {

// Fills a lookup of `index_bits` bits from a list of codes no longer than it.
template <size_t N, size_t M>
constexpr void Fill(mrv_vlc (&table)[N], const mrv_vlc_code (&codes)[M], int index_bits) {
  // Indices that no code covers keep {0, -1}: the readers then skip nothing and return -1.
  for (auto& entry : table) entry = {0, -1};
  for (const mrv_vlc_code& c : codes) {
    // A code of length L fills every index whose top L bits equal it, 2^(index_bits - L) entries
    // from code << (index_bits - L). The MCBPC intra code {3, 0b001} in 6 bits covers 8..15. The
    // codes must be prefix-free, or a later code overwrites an earlier one.
    const uint32_t first = c.bits << (index_bits - c.length);
    for (uint32_t i = first; i < first + (1u << (index_bits - c.length)); ++i) {
      table[i] = {int16_t(c.length), int16_t(c.value)};
    }
  }
}

// Built entirely by a constexpr constructor, so the lookups are constant-initialised data and need
// no start-up step.
struct Tables {
  mrv_vlc mcbpc_intra[64];
  mrv_vlc mcbpc_inter[512];
  mrv_vlc cbpy[64];
  mrv_vlc dc_size_luma[8];
  mrv_vlc motion[4096];  // by the next 12 bits
  // Every member is value-initialised before Fill runs, because constant evaluation needs each
  // element initialised.
  constexpr Tables() : mcbpc_intra(), mcbpc_inter(), cbpy(), dc_size_luma(), motion() {
    Fill(mcbpc_intra, mrv_mcbpc_intra_vlc, 6);
    Fill(mcbpc_inter, mrv_mcbpc_inter_vlc, 9);
    Fill(cbpy, mrv_cbpy_vlc, 6);
    Fill(dc_size_luma, mrv_dc_size_luma_vlc, 3);
    // 12 bits hold the longest motion magnitude code. The sign bit is read separately by
    // mrv_read_motion_code.
    Fill(motion, mrv_motion_vlc, 12);
  }
};

constexpr Tables kTables;

}  // namespace

// Exposes the members as plain array references, so other files need not see Tables.
const mrv_vlc (&mrv_mcbpc_intra_table)[64] = kTables.mcbpc_intra;
const mrv_vlc (&mrv_mcbpc_inter_table)[512] = kTables.mcbpc_inter;
const mrv_vlc (&mrv_cbpy_table)[64] = kTables.cbpy;
const mrv_vlc (&mrv_dc_size_luma_table)[8] = kTables.dc_size_luma;
const mrv_vlc (&mrv_motion_table)[4096] = kTables.motion;

// Each row is {length without sign, code, last, run, level}. BuildOnce expands these into a 12-bit
// lookup, so no code here may exceed 12 bits.
const mrv_tcoef_row mrv_tcoef_inter[102] = {
    {2, 0x2, 0, 0, 1}, {4, 0xf, 0, 0, 2}, {6, 0x15, 0, 0, 3}, {7, 0x17, 0, 0, 4},
    {8, 0x1f, 0, 0, 5}, {9, 0x25, 0, 0, 6}, {9, 0x24, 0, 0, 7}, {10, 0x21, 0, 0, 8},
    {10, 0x20, 0, 0, 9}, {11, 0x7, 0, 0, 10}, {11, 0x6, 0, 0, 11}, {11, 0x20, 0, 0, 12},
    {3, 0x6, 0, 1, 1}, {6, 0x14, 0, 1, 2}, {8, 0x1e, 0, 1, 3}, {10, 0xf, 0, 1, 4},
    {11, 0x21, 0, 1, 5}, {12, 0x50, 0, 1, 6}, {4, 0xe, 0, 2, 1}, {8, 0x1d, 0, 2, 2},
    {10, 0xe, 0, 2, 3}, {12, 0x51, 0, 2, 4}, {5, 0xd, 0, 3, 1}, {9, 0x23, 0, 3, 2},
    {10, 0xd, 0, 3, 3}, {5, 0xc, 0, 4, 1}, {9, 0x22, 0, 4, 2}, {12, 0x52, 0, 4, 3},
    {5, 0xb, 0, 5, 1}, {10, 0xc, 0, 5, 2}, {12, 0x53, 0, 5, 3}, {6, 0x13, 0, 6, 1},
    {10, 0xb, 0, 6, 2}, {12, 0x54, 0, 6, 3}, {6, 0x12, 0, 7, 1}, {10, 0xa, 0, 7, 2},
    {6, 0x11, 0, 8, 1}, {10, 0x9, 0, 8, 2}, {6, 0x10, 0, 9, 1}, {10, 0x8, 0, 9, 2},
    {7, 0x16, 0, 10, 1}, {12, 0x55, 0, 10, 2}, {7, 0x15, 0, 11, 1}, {7, 0x14, 0, 12, 1},
    {8, 0x1c, 0, 13, 1}, {8, 0x1b, 0, 14, 1}, {9, 0x21, 0, 15, 1}, {9, 0x20, 0, 16, 1},
    {9, 0x1f, 0, 17, 1}, {9, 0x1e, 0, 18, 1}, {9, 0x1d, 0, 19, 1}, {9, 0x1c, 0, 20, 1},
    {9, 0x1b, 0, 21, 1}, {9, 0x1a, 0, 22, 1}, {11, 0x22, 0, 23, 1}, {11, 0x23, 0, 24, 1},
    {12, 0x56, 0, 25, 1}, {12, 0x57, 0, 26, 1}, {4, 0x7, 1, 0, 1}, {9, 0x19, 1, 0, 2},
    {11, 0x5, 1, 0, 3}, {6, 0xf, 1, 1, 1}, {11, 0x4, 1, 1, 2}, {6, 0xe, 1, 2, 1},
    {6, 0xd, 1, 3, 1}, {6, 0xc, 1, 4, 1}, {7, 0x13, 1, 5, 1}, {7, 0x12, 1, 6, 1},
    {7, 0x11, 1, 7, 1}, {7, 0x10, 1, 8, 1}, {8, 0x1a, 1, 9, 1}, {8, 0x19, 1, 10, 1},
    {8, 0x18, 1, 11, 1}, {8, 0x17, 1, 12, 1}, {8, 0x16, 1, 13, 1}, {8, 0x15, 1, 14, 1},
    {8, 0x14, 1, 15, 1}, {8, 0x13, 1, 16, 1}, {9, 0x18, 1, 17, 1}, {9, 0x17, 1, 18, 1},
    {9, 0x16, 1, 19, 1}, {9, 0x15, 1, 20, 1}, {9, 0x14, 1, 21, 1}, {9, 0x13, 1, 22, 1},
    {9, 0x12, 1, 23, 1}, {9, 0x11, 1, 24, 1}, {10, 0x7, 1, 25, 1}, {10, 0x6, 1, 26, 1},
    {10, 0x5, 1, 27, 1}, {10, 0x4, 1, 28, 1}, {11, 0x24, 1, 29, 1}, {11, 0x25, 1, 30, 1},
    {11, 0x26, 1, 31, 1}, {11, 0x27, 1, 32, 1}, {12, 0x58, 1, 33, 1}, {12, 0x59, 1, 34, 1},
    {12, 0x5a, 1, 35, 1}, {12, 0x5b, 1, 36, 1}, {12, 0x5c, 1, 37, 1}, {12, 0x5d, 1, 38, 1},
    {12, 0x5e, 1, 39, 1}, {12, 0x5f, 1, 40, 1},
};
// The same layout as the inter rows, with the intra assignment of codes to (last, run, level).
const mrv_tcoef_row mrv_tcoef_intra[102] = {
    {2, 0x2, 0, 0, 1}, {3, 0x6, 0, 0, 2}, {4, 0xf, 0, 0, 3}, {5, 0xd, 0, 0, 4},
    {5, 0xc, 0, 0, 5}, {6, 0x15, 0, 0, 6}, {6, 0x13, 0, 0, 7}, {6, 0x12, 0, 0, 8},
    {7, 0x17, 0, 0, 9}, {8, 0x1f, 0, 0, 10}, {8, 0x1e, 0, 0, 11}, {8, 0x1d, 0, 0, 12},
    {9, 0x25, 0, 0, 13}, {9, 0x24, 0, 0, 14}, {9, 0x23, 0, 0, 15}, {9, 0x21, 0, 0, 16},
    {10, 0x21, 0, 0, 17}, {10, 0x20, 0, 0, 18}, {10, 0xf, 0, 0, 19}, {10, 0xe, 0, 0, 20},
    {11, 0x7, 0, 0, 21}, {11, 0x6, 0, 0, 22}, {11, 0x20, 0, 0, 23}, {11, 0x21, 0, 0, 24},
    {12, 0x50, 0, 0, 25}, {12, 0x51, 0, 0, 26}, {12, 0x52, 0, 0, 27}, {4, 0xe, 0, 1, 1},
    {6, 0x14, 0, 1, 2}, {7, 0x16, 0, 1, 3}, {8, 0x1c, 0, 1, 4}, {9, 0x20, 0, 1, 5},
    {9, 0x1f, 0, 1, 6}, {10, 0xd, 0, 1, 7}, {11, 0x22, 0, 1, 8}, {12, 0x53, 0, 1, 9},
    {12, 0x55, 0, 1, 10}, {5, 0xb, 0, 2, 1}, {7, 0x15, 0, 2, 2}, {9, 0x1e, 0, 2, 3},
    {10, 0xc, 0, 2, 4}, {12, 0x56, 0, 2, 5}, {6, 0x11, 0, 3, 1}, {8, 0x1b, 0, 3, 2},
    {9, 0x1d, 0, 3, 3}, {10, 0xb, 0, 3, 4}, {6, 0x10, 0, 4, 1}, {9, 0x22, 0, 4, 2},
    {10, 0xa, 0, 4, 3}, {6, 0xd, 0, 5, 1}, {9, 0x1c, 0, 5, 2}, {10, 0x8, 0, 5, 3},
    {7, 0x12, 0, 6, 1}, {9, 0x1b, 0, 6, 2}, {12, 0x54, 0, 6, 3}, {7, 0x14, 0, 7, 1},
    {9, 0x1a, 0, 7, 2}, {12, 0x57, 0, 7, 3}, {8, 0x19, 0, 8, 1}, {10, 0x9, 0, 8, 2},
    {8, 0x18, 0, 9, 1}, {11, 0x23, 0, 9, 2}, {8, 0x17, 0, 10, 1}, {9, 0x19, 0, 11, 1},
    {9, 0x18, 0, 12, 1}, {10, 0x7, 0, 13, 1}, {12, 0x58, 0, 14, 1}, {4, 0x7, 1, 0, 1},
    {6, 0xc, 1, 0, 2}, {8, 0x16, 1, 0, 3}, {9, 0x17, 1, 0, 4}, {10, 0x6, 1, 0, 5},
    {11, 0x5, 1, 0, 6}, {11, 0x4, 1, 0, 7}, {12, 0x59, 1, 0, 8}, {6, 0xf, 1, 1, 1},
    {9, 0x16, 1, 1, 2}, {10, 0x5, 1, 1, 3}, {6, 0xe, 1, 2, 1}, {10, 0x4, 1, 2, 2},
    {7, 0x11, 1, 3, 1}, {11, 0x24, 1, 3, 2}, {7, 0x10, 1, 4, 1}, {11, 0x25, 1, 4, 2},
    {7, 0x13, 1, 5, 1}, {12, 0x5a, 1, 5, 2}, {8, 0x15, 1, 6, 1}, {12, 0x5b, 1, 6, 2},
    {8, 0x14, 1, 7, 1}, {8, 0x13, 1, 8, 1}, {8, 0x1a, 1, 9, 1}, {9, 0x15, 1, 10, 1},
    {9, 0x14, 1, 11, 1}, {9, 0x13, 1, 12, 1}, {9, 0x12, 1, 13, 1}, {9, 0x11, 1, 14, 1},
    {11, 0x26, 1, 15, 1}, {11, 0x27, 1, 16, 1}, {12, 0x5c, 1, 17, 1}, {12, 0x5d, 1, 18, 1},
    {12, 0x5e, 1, 19, 1}, {12, 0x5f, 1, 20, 1},
};

const int16_t mrv_default_acdc[15] = {1024, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// These have static storage, so they start at zero, and they hold data only after
// mrv_build_vlc_tables. The maxima below depend on that zero start.
mrv_coeff_entry mrv_coeff_lookup[2][4096];
uint8_t mrv_max_level[2][2][64];
uint8_t mrv_max_run[2][2][64];

namespace {

void BuildOnce() {
  // The order matches MRV_TABLE_INTER = 0 and MRV_TABLE_INTRA = 1, which index these arrays.
  const mrv_tcoef_row* rows[2] = {mrv_tcoef_inter, mrv_tcoef_intra};
  for (int t = 0; t < 2; ++t) {
    // Indices that no row covers keep level 0, the mark for "no code".
    for (auto& entry : mrv_coeff_lookup[t]) entry = {0, 0, 0, 0};
    for (int i = 0; i < 102; ++i) {
      const mrv_tcoef_row& row = rows[t][i];
      // This is the same prefix expansion as Fill: the 2-bit code 0b10 covers indices
      // 0x800..0xBFF.
      const uint32_t first = uint32_t(row.code) << (12 - row.length);
      for (uint32_t k = first; k < first + (1u << (12 - row.length)); ++k) {
        // int8_t is wide enough, as the largest level in either table is 27.
        mrv_coeff_lookup[t][k] = {row.length, row.last, row.run, int8_t(row.level)};
      }
      // The escape limits are the largest level of each run and the
      // largest run of each level that the table codes directly.
      uint8_t& lmax = mrv_max_level[t][row.last][row.run];
      // The inter rows with last 0 and run 1 have levels 1..6, so their LMAX is 6.
      if (row.level > lmax) lmax = uint8_t(row.level);
      // The inter rows with last 0 and level 2 have runs 0..10, so their RMAX is 10.
      uint8_t& rmax = mrv_max_run[t][row.last][row.level];
      if (row.run > rmax) rmax = row.run;
    }
  }
}

}  // namespace

void mrv_build_vlc_tables() {
  static std::once_flag once;
  // call_once makes concurrent opens wait for the first build and then return, so the tables are
  // written once only.
  std::call_once(once, BuildOnce);
}

int mrv_read_mcbpc_intra(mrv_bitstream* bs) {
  while (mrv_bits_show(bs, 9) == 1) mrv_bits_skip(bs, 9);  // stuffing
  // An index that starts no code gives length 0 and value -1, so nothing is skipped and -1 is
  // returned.
  const mrv_vlc& code = mrv_mcbpc_intra_table[mrv_bits_show(bs, 6)];
  mrv_bits_skip(bs, uint32_t(code.length));
  return code.value;
}

int mrv_read_mcbpc_inter(mrv_bitstream* bs) {
  for (;;) {
    // The inter lookup holds the stuffing code as value 255, so the loop keeps reading until some
    // other value. An unmatched index returns -1 at once without consuming bits.
    const mrv_vlc& code = mrv_mcbpc_inter_table[mrv_bits_show(bs, 9)];
    mrv_bits_skip(bs, uint32_t(code.length));
    if (code.value != 255) return code.value;
  }
}

int mrv_read_cbpy(mrv_bitstream* bs, int intra) {
  const mrv_vlc& code = mrv_cbpy_table[mrv_bits_show(bs, 6)];
  mrv_bits_skip(bs, uint32_t(code.length));
  // Invalid codes return here, before the inter flip would turn -1 into 16.
  if (code.value < 0) return -1;
  // Code 0b11, value 15, means all four luma blocks are coded when intra and none when inter.
  return intra ? code.value : 15 - code.value;
}

namespace {

// Of the top `width` bits of `bits` (the rest zero), the length of the
// leading 0..01 run, the first one bit included; 0 when they are all zero.
inline int FirstOneAt(uint32_t bits, int width) { return bits != 0 ? width - (31 - __builtin_clz(bits)) : 0; }

}  // namespace

// The long sizes are n - 1 zeros and a one: n bits for size n + 1 (luma,
// n 4..11) or size n (chroma, n 3..12).
int mrv_read_dc_size_luma(mrv_bitstream* bs) {
  // 11 bits hold the longest luma size code: size 12 is ten zeros and a one.
  const uint32_t bits = mrv_bits_show(bs, 11);
  // n >= 4 means at least three leading zeros. Bits 00001... give n = 5: five bits are skipped and
  // the size is 6.
  const int n = FirstOneAt(bits, 11);
  if (n >= 4) {
    mrv_bits_skip(bs, uint32_t(n));
    return n + 1;
  }
  // The short codes are at most 3 bits, so the top 3 of the 11 shown bits index their table.
  // Eleven zeros reach index 0, which gives -1.
  const mrv_vlc& code = mrv_dc_size_luma_table[bits >> 8];
  mrv_bits_skip(bs, uint32_t(code.length));
  return code.value;
}

int mrv_read_dc_size_chroma(mrv_bitstream* bs) {
  // For chroma the code length equals the size: 001 gives n = 3, size 3.
  const int n = FirstOneAt(mrv_bits_show(bs, 12), 12);
  if (n >= 3) {
    mrv_bits_skip(bs, uint32_t(n));
    return n;
  }
  // The top two bits are not both zero here, so 11 gives size 0, 10 size 1 and 01 size 2. Twelve
  // zeros give n = 0 and reach this line, reading 00 as size 3.
  return 3 - int(mrv_bits_read(bs, 2));
}

int mrv_read_dc_diff(mrv_bitstream* bs, int size) {
  const int v = int(mrv_bits_read(bs, uint32_t(size)));
  // A set top bit means a positive value, taken as read. Otherwise the magnitude is the bitwise
  // complement within `size` bits: size 3 with bits 010 gives -(2 ^ 7) = -5.
  if (v >> (size - 1)) return v;
  return -(v ^ ((1 << size) - 1));
}

int mrv_read_motion_code(mrv_bitstream* bs) {
  // 12 bits cover the longest magnitude code, so one lookup decodes any of them.
  const mrv_vlc& code = mrv_motion_table[mrv_bits_show(bs, 12)];
  if (code.length == 0) {
    mrv_bits_skip(bs, 12);  // twelve zeros start no code: taken as a difference of 0
    return 0;
  }
  mrv_bits_skip(bs, uint32_t(code.length));
  // Zero has no sign bit. Other magnitudes are followed by one, where 1 means negative: bits 01
  // and then 1 give -1.
  if (code.value == 0) return 0;
  return mrv_bits_read(bs, 1) ? -code.value : code.value;
}
