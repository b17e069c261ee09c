// Coefficient blocks, AC/DC prediction and intra macroblocks.
#include "macroblock.h"

#include <cstdlib>
#include <cstring>

#include "mrv/kernels.h"
#include "vlc.h"

namespace {

constexpr int kDcScaler = 8;

inline bool IsIntra(const mrv_macroblock& mb) { return mb.mode == MRV_MODE_INTRA || mb.mode == MRV_MODE_INTRA_Q; }

// The coefficient loop's own reader over the bitstream's data: the bit
// position counted from the data's first byte, the bits from there on in
// `cache_` (first bit most significant; bytes past the data read as zeros,
// as the bitstream has it), and `ahead_`, 64 bits loaded at some position.
// The loop alternates two steps for the codes of the table (13 bits at
// most with their sign): one shifts `cache_` (which must then hold 44 valid
// bits) and starts the load at the new position, the next shifts what that
// load gave; so each code waits only for the last one's length, every other
// code costs a load, and no branch depends on how many bits remain. Either
// step leaves at least 31 valid bits in `cache_`, enough for any escape.
// Kept in registers for the length of one block; the bitstream is set to
// its position afterwards.
class BlockReader {
 public:
  explicit BlockReader(const mrv_bitstream* bs)
      : data_(reinterpret_cast<const uint8_t*>(bs->start + (bs->initpos >> 3))),
        length_(bs->length),
        bit_(uint32_t(8 * (bs->tail - bs->start)) + bs->pos - bs->initpos),
        cache_(Load(bit_)),
        ahead_(cache_) {}

  uint32_t Show32() const { return uint32_t(cache_ >> 32); }
  // A code of the table (n 1..13) with 44 valid bits in the cache: 31 remain
  // and `ahead_` is loaded at the new position.
  void SkipShifting(uint32_t n) {
    bit_ += n;
    cache_ <<= n;
    ahead_ = Load(bit_);
  }
  // A code of the table (n 1..13) after SkipShifting: the cache takes the
  // load that it started, which leaves 44 valid bits.
  void SkipFromAhead(uint32_t n) {
    bit_ += n;
    cache_ = ahead_ << n;
  }
  // Any n 0..32; leaves 57 valid bits at least, for either step.
  void Skip(uint32_t n) {
    bit_ += n;
    cache_ = ahead_ = Load(bit_);
  }

  // Puts `bs` where this reader stands.
  void StoreInto(mrv_bitstream* bs) const {
    const uint32_t bit = bit_ + bs->initpos;
    bs->tail = bs->start + 4 * uintptr_t(bit >> 5);
    bs->pos = bit & 31;
    bs->word0 = mrv_bits_load(bs, bs->tail);
    bs->word1 = mrv_bits_load(bs, bs->tail + 4);
  }

 private:
  // The 64 bits from the byte that holds `bit`, shifted to start at it: 57
  // valid at least.
  uint64_t Load(uint32_t bit) const {
    const uint32_t byte = bit >> 3;
    uint64_t word;
    if (__builtin_expect(byte + 8 <= length_, 1)) {
      std::memcpy(&word, data_ + byte, 8);
      word = __builtin_bswap64(word);
    } else {
      word = 0;
      for (uint32_t b = byte; b < byte + 8; ++b) word = (word << 8) | (b < length_ ? data_[b] : 0u);
    }
    return word << (bit & 7);
  }

  const uint8_t* data_;
  uint32_t length_;
  uint32_t bit_;
  uint64_t cache_;
  uint64_t ahead_;
};

// Coefficient events into `block` along `scan`. With kDequantise each level
// L is stored as the inter dequantisation of the kernels gives it: 2q|L| +
// qadd with the sign of L, clipped to -2048..2047, 0 for 0 (q 1..31). Only a
// fixed-length escape can need the clipping: a level from the table (at
// most 27, or twice that after an escape) stays below it.
struct BlockScan {
  const mrv_coeff_entry* lookup;
  const uint16_t* scan;
  int table;
  int twice_q;  // with kDequantise
  int qadd;
};

// One coefficient event into `block` at position *p along the scan: 1 when
// more follow, 0 after the last, -1 at a code outside the table (left
// unconsumed) or a run past position 63. With kDequantise each level L is
// stored as the inter dequantisation of the kernels gives it: 2q|L| + qadd
// with the sign of L, clipped to -2048..2047, 0 for 0 (q 1..31). Only a
// fixed-length escape can need the clipping: a level from the table (at
// most 27, or twice that after an escape) stays below it. A table code is
// consumed with the reader's step kFromAhead (see BlockReader).
template <bool kDequantise, bool kFromAhead>
__attribute__((always_inline)) inline int ReadEvent(BlockReader& r, int16_t* block, int* p, const BlockScan& s) {
  const uint32_t bits = r.Show32();
  const mrv_coeff_entry e = s.lookup[bits >> 20];
  int last, run, value;
  if (__builtin_expect(e.level != 0, 1)) {
    last = e.last;
    run = e.run;
    const int magnitude = kDequantise ? e.level * s.twice_q + s.qadd : e.level;
    const int negative = int32_t(bits << e.length) >> 31;  // the sign bit after the code
    value = (magnitude ^ negative) - negative;
    if (kFromAhead) {
      r.SkipFromAhead(e.length + 1u);
    } else {
      r.SkipShifting(e.length + 1u);
    }
  } else if ((bits >> 25) == 3) {  // escape 0000011
    const uint32_t mode = (bits >> 23) & 3;
    if (mode == 3) {  // fixed length: last, run, marker, 12-bit level, marker
      last = int((bits >> 22) & 1);
      run = int((bits >> 16) & 63);
      int level = int((bits >> 3) & 0xfff);
      if (level & 0x800) level -= 0x1000;
      value = level;
      if (kDequantise && level != 0) {
        const int magnitude = std::abs(level) * s.twice_q + s.qadd;
        value = level < 0 ? (magnitude > 2048 ? -2048 : -magnitude) : (magnitude > 2047 ? 2047 : magnitude);
      }
      r.Skip(30);
    } else {
      const uint32_t mode_bits = mode == 2 ? 2 : 1;
      const mrv_coeff_entry& x = s.lookup[(bits << (7 + mode_bits)) >> 20];
      if (x.level == 0) return -1;
      last = x.last;
      run = x.run;
      int level = x.level;
      if (mode_bits == 1) {
        level += mrv_max_level[s.table][last][run];
      } else {
        run += mrv_max_run[s.table][last][level] + 1;
      }
      if (kDequantise) level = level * s.twice_q + s.qadd;
      const uint32_t used = 7 + mode_bits + x.length;
      value = (bits >> (31 - used)) & 1 ? -level : level;
      r.Skip(used + 1);
    }
  } else {
    return -1;
  }
  if (__builtin_expect(*p + run > 63, 0)) return -1;  // the stream is invalid; nothing is written outside the block
  *p += run;
  block[s.scan[*p]] = int16_t(value);
  ++*p;
  return last ? 0 : 1;
}

// Coefficient events into `block` along `scan` from position `start` (see
// ReadEvent): 0, or -1 for an invalid stream.
template <bool kDequantise>
int ReadBlockFrom(BlockReader& r, int16_t* block, const uint16_t* scan, int table, int start, int q) {
  const BlockScan s{mrv_coeff_lookup[table], scan, table, 2 * q, (q & 1) ? q : q - 1};
  int p = start;
  for (;;) {
    int more = ReadEvent<kDequantise, false>(r, block, &p, s);
    if (__builtin_expect(more <= 0, 0)) return more;
    more = ReadEvent<kDequantise, true>(r, block, &p, s);
    if (__builtin_expect(more <= 0, 0)) return more;
  }
}

template <bool kDequantise>
int ReadBlock(mrv_bitstream* bs, int16_t* block, const uint16_t* scan, int table, int start, int q) {
  BlockReader reader(bs);
  const int result = ReadBlockFrom<kDequantise>(reader, block, scan, table, start, q);
  reader.StoreInto(bs);
  return result;
}

// Rounded division, halves away from zero.
inline int RoundedDiv(int a, int b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

}  // namespace

int mrv_read_intra_block(mrv_bitstream* bs, int16_t* block, int direction, int start) {
  return ReadBlock<false>(bs, block, mrv_scan_tables[direction], MRV_TABLE_INTRA, start, 0);
}

int mrv_read_inter_block(mrv_bitstream* bs, int16_t* block) {
  return ReadBlock<false>(bs, block, mrv_scan_tables[MRV_SCAN_ZIGZAG], MRV_TABLE_INTER, 0, 0);
}

int mrv_read_inter_residual(mrv_bitstream* bs, int16_t* block, int quant) {
  return ReadBlock<true>(bs, block, mrv_scan_tables[MRV_SCAN_ZIGZAG], MRV_TABLE_INTER, 0, quant);
}

int mrv_ac_dc_predict(mrv_macroblock* mbs, int x, int y, int mb_width, int block, int quant, int dc_scaler,
                      int16_t predictors[8], int bound) {
  const int index = y * mb_width + x;
  mrv_macroblock* own = &mbs[index];
  // Neighbours before `bound` lie in another video packet and count as missing.
  const mrv_macroblock* left = x > 0 && index - 1 >= bound && IsIntra(mbs[index - 1]) ? &mbs[index - 1] : nullptr;
  const mrv_macroblock* up =
      y > 0 && index - mb_width >= bound && IsIntra(mbs[index - mb_width]) ? &mbs[index - mb_width] : nullptr;
  const mrv_macroblock* up_left = x > 0 && y > 0 && index - mb_width - 1 >= bound && IsIntra(mbs[index - mb_width - 1])
                                      ? &mbs[index - mb_width - 1]
                                      : nullptr;

  struct Candidate {
    const int16_t* values;
    int quant;
  };
  auto of = [&](const mrv_macroblock* mb, int b) {
    return mb != nullptr ? Candidate{mb->pred_values[b], mb->quant} : Candidate{mrv_default_acdc, quant};
  };
  Candidate a, b, c;
  switch (block) {
    case 0: a = of(left, 1), b = of(up_left, 3), c = of(up, 2); break;
    case 1: a = of(own, 0), b = of(up, 2), c = of(up, 3); break;
    case 2: a = of(left, 3), b = of(left, 1), c = of(own, 0); break;
    case 3: a = of(own, 2), b = of(own, 0), c = of(own, 1); break;
    default: a = of(left, block), b = of(up_left, block), c = of(up, block); break;
  }
  const int da = a.values[0], db = b.values[0], dc = c.values[0];
  int direction;
  Candidate from;
  if (std::abs(da - db) < std::abs(db - dc)) {
    direction = 1;
    from = c;
  } else {
    direction = 2;
    from = a;
  }
  own->acpred_directions[block] = direction;
  const int p = from.values[0];
  predictors[0] = int16_t(p > 0 ? (p + dc_scaler / 2) / dc_scaler : (p - dc_scaler / 2) / dc_scaler);
  const int16_t* ac = from.values + (direction == 1 ? 1 : 8);
  for (int k = 0; k < 7; ++k) {
    const int v = ac[k];
    predictors[k + 1] = int16_t(from.quant == quant || quant <= 0 ? v : RoundedDiv(v * from.quant, quant));
  }
  return direction;
}

void mrv_ac_dc_reconstruct(mrv_macroblock* mb, int block, int16_t* coeffs, int dc_scaler,
                           const int16_t predictors[8]) {
  coeffs[0] = int16_t(coeffs[0] + predictors[0]);
  int dc = int16_t(coeffs[0] * dc_scaler);
  dc = dc < -2048 ? -2048 : dc > 2047 ? 2047 : dc;
  int16_t* stored = mb->pred_values[block];
  stored[0] = int16_t(dc);
  const int direction = mb->acpred_directions[block];
  for (int k = 1; k < 8; ++k) {
    if (direction == 1) coeffs[k] = int16_t(coeffs[k] + predictors[k]);
    if (direction == 2) coeffs[8 * k] = int16_t(coeffs[8 * k] + predictors[k]);
    stored[k] = coeffs[k];
    stored[7 + k] = coeffs[8 * k];
  }
}

bool mrv_intra_dc_apart(const mrv_decoder* dec) {
  // intra_dc_vlc_thr: from this quantiser on the DC is coded as a coefficient.
  static const int kDcVlcBelow[8] = {32, 13, 15, 17, 19, 21, 23, 0};
  return dec->dc_vlc_quant < kDcVlcBelow[dec->vop.intra_dc_vlc_thr & 7];
}

int mrv_read_intra_dc(mrv_bitstream* bs, int block) {
  const int size = block < 4 ? mrv_read_dc_size_luma(bs) : mrv_read_dc_size_chroma(bs);
  if (size <= 0) return 0;  // size 0, or a code outside the table
  const int dc = mrv_read_dc_diff(bs, size);
  if (size > 8) mrv_bits_skip(bs, 1);  // marker
  return dc;
}

void mrv_decode_intra_mb(mrv_decoder* dec, mrv_image* image, int x, int y, int ac_pred_flag) {
  mrv_macroblock* mb = &dec->mbs[y * dec->mb_width + x];
  mrv_bitstream* bs = &dec->bs;
  const int quant = mb->quant;
  // In a data-partitioned packet the DC differentials were read ahead and
  // wait in the blocks' pred_values.
  const bool partitioned = dec->vol.data_partitioned != 0;
  const bool dc_of_its_own = partitioned ? (mb->dquant & MRV_PARTITION_DC_APART) != 0 : mrv_intra_dc_apart(dec);
  std::memset(dec->coeff_blocks, 0, sizeof dec->coeff_blocks);
  bool dc_only[6];  // no AC coefficient: none coded, none predicted
  for (int i = 0; i < 6; ++i) {
    int16_t predictors[8];
    mrv_ac_dc_predict(dec->mbs, x, y, dec->mb_width, i, quant, kDcScaler, predictors, dec->packet_first);
    if (!ac_pred_flag) mb->acpred_directions[i] = 0;
    int16_t* coeffs = dec->coeff_blocks + 64 * i;
    int start = 0;
    if (dc_of_its_own) {
      coeffs[0] = int16_t(partitioned ? mb->pred_values[i][0] : mrv_read_intra_dc(bs, i));
      start = 1;
    }
    dc_only[i] = (mb->cbp & (32 >> i)) == 0;
    if (!dc_only[i]) mrv_read_intra_block(bs, coeffs, mb->acpred_directions[i], start);
    if (dc_only[i] && mb->acpred_directions[i] != 0) {
      for (int k = 1; k < 8; ++k) dc_only[i] = dc_only[i] && predictors[k] == 0;
    }
    mrv_ac_dc_reconstruct(mb, i, coeffs, kDcScaler, predictors);
  }
  const int ys = image->stride[0], cs = image->stride[1];
  uint8_t* luma = image->plane[0] + 16 * y * ys + 16 * x;
  const int chroma = 8 * y * cs + 8 * x;
  mrv_idct_fn* idct = dec->dc_idct_kernel != nullptr ? dec->dc_idct_kernel : mrv_kernels.idct.get();
  uint8_t* const dst[6] = {luma, luma + 8, luma + 8 * ys, luma + 8 * ys + 8, image->plane[1] + chroma,
                           image->plane[2] + chroma};
  // The transforms once all six blocks are read: the coefficients' scattered
  // stores have left the store queue by the time the blocks are loaded whole.
  for (int i = 0; i < 6; ++i) {
    const int stride = i < 4 ? ys : cs;
    const int16_t* coeffs = dec->coeff_blocks + 64 * i;
    if (dc_only[i] && dec->dc_idct != nullptr) {
      // The DC as the dequantiser gives it; its block's transform is one
      // value when the table has it.
      const int dc = kDcScaler * coeffs[0];
      const int value = dec->dc_idct[(dc < -2048 ? -2048 : dc > 2047 ? 2047 : dc) + 2048];
      if (value != MRV_DC_IDCT_NOT_FLAT) {
        const uint8_t sample = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
        for (int row = 0; row < 8; ++row) std::memset(dst[i] + ptrdiff_t(row) * stride, sample, 8);
        continue;
      }
    }
    int16_t* samples = dec->dct_blocks + 64 * i;
    mrv_kernels.dequant_intra(samples, coeffs, uint32_t(quant));
    idct(samples);
    mrv_kernels.transfer_16to8copy(dst[i], samples, stride, 8);
  }
}

void mrv_prepare_dc_idct(mrv_decoder* dec) {
  mrv_idct_fn* idct = mrv_kernels.idct.get();
  if (idct == dec->dc_idct_kernel && dec->dc_idct != nullptr) return;
  dec->dc_idct_kernel = idct;
  if (dec->dc_idct == nullptr) {
    dec->dc_idct = static_cast<int16_t*>(mrv_malloc_aligned(4096 * sizeof(int16_t), 64));
    if (dec->dc_idct == nullptr) return;  // every block takes the whole transform
  }
  alignas(16) int16_t block[64];
  for (int dc = -2048; dc < 2048; ++dc) {
    std::memset(block, 0, sizeof block);
    block[0] = int16_t(dc);
    idct(block);
    bool flat = true;
    for (int k = 1; k < 64; ++k) flat = flat && block[k] == block[0];
    dec->dc_idct[dc + 2048] = flat ? block[0] : MRV_DC_IDCT_NOT_FLAT;
  }
  mrv_kernels.emms();
}
