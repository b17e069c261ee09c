// The writers of coefficient blocks, intra DC differences and motion vector
// differences.
#include "bitwriter.h"
#include "encoder_vlc.h"

namespace {

// The events of one block; `Code(last, level, run)` gives each event's code.
// The loop works on a copy of the writer, which the compiler can keep in
// registers.
template <typename CodeOf>
inline void WriteEvents(mrv_bitstream* bs, const int16_t* block, const uint16_t* scan, int first, CodeOf code_of) {
  // All bits go into this copy, which is stored back into `bs` only after the last event of the
  // block is written.
  mrv_bitstream local = *bs;
  int p = first;
  while (p < 64 && block[scan[p]] == 0) ++p;
  if (p < 64) {
    // Each event is held until the next nonzero coefficient shows it is not the last. For scan
    // levels 3, 0, 0, -1 from 0: (last 0, level 3, run 0) is written when -1 is reached, then
    // (last 1, level -1, run 2) after the loop.
    int pending_run = p - first;
    int pending_level = block[scan[p]];
    int zeros = 0;
    for (++p; p < 64; ++p) {
      const int level = block[scan[p]];
      if (level == 0) {
        ++zeros;
        continue;
      }
      const mrv_code c = code_of(0, pending_level, pending_run);
      mrv_bits_put(&local, c.code, int(c.length));
      pending_level = level;
      pending_run = zeros;
      zeros = 0;
    }
    const mrv_code c = code_of(1, pending_level, pending_run);
    mrv_bits_put(&local, c.code, int(c.length));
  }
  *bs = local;
}

}  // namespace

void mrv_write_inter_coeffs(mrv_bitstream* bs, const int16_t block[64], const uint16_t scan[64]) {
  WriteEvents(bs, block, scan, 0, [](int last, int level, int run) {
    // Levels -32..31 index the table at level + 32, that is 0..63; any other level takes the
    // 30-bit escape code.
    if (level >= -32 && level <= 31) return mrv_coeff_codes[last][level + 32][run];
    return mrv_code{30, mrv_escape3_code(last, run, level)};
  });
}

void mrv_write_intra_coeffs(mrv_bitstream* bs, const int16_t block[64], const uint16_t scan[64]) {
  WriteEvents(bs, block, scan, 1, [](int last, int level, int run) {
    const int magnitude = level < 0 ? -level : level;
    // The intra tables sit at last + 2 and are indexed by magnitude, with 64 and above looked up
    // at entry 0. A missing code falls back to the escape; otherwise the sign goes into the code's
    // lowest bit.
    const mrv_code c = mrv_coeff_codes[last + 2][magnitude < 64 ? magnitude : 0][run];
    if (c.length == MRV_COEFF_NO_CODE) return mrv_code{30, mrv_escape3_code(last, run, level)};
    return mrv_code{c.length, c.code | (level < 0 ? 1u : 0u)};
  });
}

void mrv_write_intra_dc(mrv_bitstream* bs, int difference, int block) {
  // The table is indexed at difference + 255, so the difference must lie in -255..255. Blocks 0..3
  // use the luma codes and blocks 4 and 5 the chroma codes.
  const mrv_code& c = (block < 4 ? mrv_dc_luma_codes : mrv_dc_chroma_codes)[difference + 255];
  mrv_bits_put(bs, c.code, int(c.length));
}

void mrv_write_mv_component(mrv_bitstream* bs, int component, int predictor, int fcode) {
  const int r_size = fcode - 1;
  const int scale = 1 << r_size;
  int d = component - predictor;
  // The difference is wrapped once each way into -32*scale .. 32*scale-1. With fcode 1, a
  // difference of 40 becomes -24.
  if (d < -32 * scale) d += 64 * scale;
  if (d > 32 * scale - 1) d -= 64 * scale;
  if (d == 0) {
    mrv_bits_put_one(bs);
    return;
  }
  const int magnitude = d < 0 ? -d : d;
  // With fcode 2 (r_size 1) and d = 5: motion_code = (4 >> 1) + 1 = 3, and the residual 4 & 1 = 0
  // follows in one bit.
  const int motion_code = ((magnitude - 1) >> r_size) + 1;
  // Entry 32 is motion code 0, so the codes run -32..32.
  const mrv_code& c = mrv_mv_codes[32 + (d < 0 ? -motion_code : motion_code)];
  mrv_bits_put(bs, c.code, int(c.length));
  if (r_size > 0) mrv_bits_put(bs, uint32_t(magnitude - 1) & uint32_t(scale - 1), r_size);
}
