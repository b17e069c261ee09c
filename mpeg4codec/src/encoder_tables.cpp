// The encoder's code tables, made from the decoder's code lists and
// coefficient rows: the constant MCBPC, CBPY, motion and DC tables at
// compile time, the coefficient codes once per process.
#include <mutex>

#include "encoder_vlc.h"
#include "vlc.h"
#include "vlc_codes.h"

namespace {

constexpr int Magnitude(int v) { return v < 0 ? -v : v; }

// dct_dc_size codes (see vlc_codes.h for the rule beyond the listed sizes).
constexpr mrv_code DcSizeCode(int size, bool luma) {
  if (luma) {
    for (const mrv_vlc_code& c : mrv_dc_size_luma_vlc) {
      if (c.value == size) return {uint32_t(c.length), c.bits};
    }
    // A luma size missing from the list gets size - 1 bits whose last bit alone is 1; size 5, for
    // example, is 0001.
    return {uint32_t(size - 1), 1};
  }
  // Chroma sizes 0, 1 and 2 take two bits, 11, 10 and 01; from size 3 up the code is size bits
  // ending in one 1, so size 3 is 001.
  if (size <= 2) return {2, uint32_t(3 - size)};
  return {uint32_t(size), 1};
}

// The size is the bit count of the magnitude, 0 for a zero difference, which then writes the
// prefix alone; -5 has size 3, its bits -5 + 7 = 2 (010), appended to the size-3 prefix.
constexpr mrv_code DcCode(int difference, bool luma) {
  const int magnitude = Magnitude(difference);
  int size = 0;
  while ((1 << size) <= magnitude) ++size;
  const mrv_code prefix = DcSizeCode(size, luma);
  const uint32_t bits = uint32_t(difference >= 0 ? difference : difference + (1 << size) - 1);
  return {prefix.length + uint32_t(size), (prefix.code << size) | bits};
}

struct Tables {
  mrv_code mcbpc_intra[MRV_MCBPC_INTRA_CODES];
  mrv_code mcbpc_inter[MRV_MCBPC_INTER_CODES];
  mrv_code cbpy[16];
  mrv_code mv[65];
  mrv_code dc_luma[511];
  mrv_code dc_chroma[511];
  // The arrays start zeroed, so any index that no list entry reaches stays {0, 0}.
  constexpr Tables() : mcbpc_intra{}, mcbpc_inter{}, cbpy{}, mv{}, dc_luma{}, dc_chroma{} {
    mcbpc_intra[0] = {uint32_t(mrv_mcbpc_stuffing_vlc.length), mrv_mcbpc_stuffing_vlc.bits};
    for (const mrv_vlc_code& c : mrv_mcbpc_intra_vlc) {
      // The value holds the mode in its low three bits and cbpc from bit 4; cbpc 2 with mode 4
      // lands at 2 * 4 + 2 = 10.
      const int mode = c.value & 7, cbpc = c.value >> 4;
      mcbpc_intra[cbpc * 4 + (mode == 3 ? 1 : 2)] = {uint32_t(c.length), c.bits};
    }
    for (const mrv_vlc_code& c : mrv_mcbpc_inter_vlc) {
      // The stuffing code, whose value is shared with the intra list, has no place in the inter
      // table.
      if (c.value == mrv_mcbpc_stuffing_vlc.value) continue;
      mcbpc_inter[(c.value >> 4) * 8 + (c.value & 7)] = {uint32_t(c.length), c.bits};
    }
    for (const mrv_vlc_code& c : mrv_cbpy_vlc) cbpy[c.value] = {uint32_t(c.length), c.bits};
    for (const mrv_vlc_code& c : mrv_motion_vlc) {
      if (c.value == 0) {
        mv[32] = {uint32_t(c.length), c.bits};
      } else {
        // The list holds magnitudes; a sign bit is appended, 0 for positive and 1 for negative, so
        // value 3 fills mv[35] and mv[29] one bit longer.
        mv[32 + c.value] = {uint32_t(c.length + 1), c.bits << 1};
        mv[32 - c.value] = {uint32_t(c.length + 1), (c.bits << 1) | 1};
      }
    }
    for (int d = -255; d <= 255; ++d) {
      dc_luma[d + 255] = DcCode(d, true);
      dc_chroma[d + 255] = DcCode(d, false);
    }
  }
};

// A constexpr object, so every table above exists at compile time and needs no call.
constexpr Tables kTables;

}  // namespace

const mrv_code (&mrv_mcbpc_intra_codes)[MRV_MCBPC_INTRA_CODES] = kTables.mcbpc_intra;
const mrv_code (&mrv_mcbpc_inter_codes)[MRV_MCBPC_INTER_CODES] = kTables.mcbpc_inter;
const mrv_code (&mrv_cbpy_codes)[16] = kTables.cbpy;
const mrv_code (&mrv_mv_codes)[65] = kTables.mv;
const mrv_code (&mrv_dc_luma_codes)[511] = kTables.dc_luma;
const mrv_code (&mrv_dc_chroma_codes)[511] = kTables.dc_chroma;

mrv_code mrv_coeff_codes[4][64][64];

namespace {

constexpr uint32_t kEscape1Prefix = 6;   // 0000011 0, 8 bits
constexpr uint32_t kEscape2Prefix = 14;  // 0000011 10, 9 bits

void BuildCoeffCodes() {
  // Must come first, since mrv_max_level and mrv_max_run are read in the escape loop below.
  mrv_build_vlc_tables();  // the escape limits
  for (int intra = 0; intra < 2; ++intra) {
    // The index of a level in the table of its kind.
    auto index = [intra](int level) { return intra ? level : level + 32; };
    const int max_level = intra ? 63 : 31;
    for (int last = 0; last < 2; ++last) {
      mrv_code (&t)[64][64] = mrv_coeff_codes[last + 2 * intra];
      for (int run = 0; run <= 62 + last; ++run) {
        // Every pair starts without a code; runs go up to 62, or 63 after the last coefficient.
        for (int level = 0; level <= max_level; ++level) t[index(level)][run].length = MRV_COEFF_NO_CODE;
      }
    }
    const mrv_tcoef_row* rows = intra ? mrv_tcoef_intra : mrv_tcoef_inter;
    for (int i = 0; i < 102; ++i) {
      const mrv_tcoef_row& r = rows[i];
      mrv_code (&t)[64][64] = mrv_coeff_codes[r.last + 2 * intra];
      // One bit longer for the sign, 0 here; inter tables also store the negative level with the
      // bit set.
      t[index(r.level)][r.run] = {uint32_t(r.length) + 1, uint32_t(r.code) << 1};
      if (!intra) t[index(-r.level)][r.run] = {uint32_t(r.length) + 1, (uint32_t(r.code) << 1) | 1};
    }
    for (int last = 0; last < 2; ++last) {
      mrv_code (&t)[64][64] = mrv_coeff_codes[last + 2 * intra];
      const uint8_t* lmax_of_run = mrv_max_level[intra][last];
      const uint8_t* rmax_of_level = mrv_max_run[intra][last];
      for (int run = 0; run <= 62 + last; ++run) {
        for (int level = 1; level <= max_level; ++level) {
          // lmax is the largest level with its own code at this run, rmax the largest run with its
          // own code at this level.
          const int lmax = lmax_of_run[run], rmax = rmax_of_level[level];
          if (level <= lmax && run <= rmax) continue;  // a code of its own
          mrv_code code;
          const int level1 = level - lmax;
          const int run2 = run - rmax - 1;
          // Escape 1: the level less lmax must have its own code at the same run; with lmax 12,
          // level 15 is written as the prefix then the code of level 3.
          if (level1 >= 1 && level1 <= lmax && run <= rmax_of_level[level1]) {
            const mrv_code own = t[index(level1)][run];
            code = {own.length + 8, (kEscape1Prefix << own.length) | own.code};
          } else if (run2 >= 0 && run2 <= rmax && level <= lmax_of_run[run2]) {
            const mrv_code own = t[index(level)][run2];
            code = {own.length + 9, (kEscape2Prefix << own.length) | own.code};
          } else if (!intra) {
            t[index(level)][run] = {30, mrv_escape3_code(last, run, level)};
            t[index(-level)][run] = {30, mrv_escape3_code(last, run, -level)};
            continue;
          } else {
            continue;  // intra: the writer forms escape 3
          }
          t[index(level)][run] = code;
          // The escaped code ends with a positive own code's sign bit, so setting bit 0 gives the
          // negative level.
          if (!intra) t[index(-level)][run] = {code.length, code.code | 1};
        }
      }
    }
  }
  for (int last = 0; last < 2; ++last) {
    // Index 0 of the inter tables is level -32, which no loop above fills; every run gets escape
    // 3.
    for (int run = 0; run < 64; ++run) mrv_coeff_codes[last][0][run] = {30, mrv_escape3_code(last, run, -32)};
  }
}

}  // namespace

void mrv_build_coeff_codes() {
  // Concurrent callers wait for the single build to finish before returning.
  static std::once_flag once;
  std::call_once(once, BuildCoeffCodes);
}
