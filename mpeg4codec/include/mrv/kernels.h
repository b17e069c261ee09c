// The kernel table: every pixel and coefficient loop of the codec runs
// through one of these process-wide slots.
//
// mrv_init_kernels (codec.h) builds a complete table in a local
// mrv_kernel_table — the portable kernels first, then the MMX, MMXEXT, SSE2
// and SSE3 tiers in that order, each only when its instruction set is usable
// — and publishes it slot by slot with atomic stores under a process-wide
// lock. The slots hold the portable kernels from load on, so no slot is ever
// empty, and a decode in another thread always reads a whole kernel.
//
// Conventions of the contracts below: a block of samples is a pointer to its
// top-left byte and a row stride in bytes; a packed block is 64 signed 16-bit
// values of an 8x8 block in row order without gaps; a stride of 16-bit
// values counts values. Samples are unsigned 8-bit and every clip to the
// sample range clips to 0..255. Unless a contract says otherwise a kernel
// needs no alignment and reads and writes exactly the block it names.
//
// Variants share the slot's name with a suffix: mrv_<slot>_c (portable),
// _mmx, _mmxext, _sse2, _sse3. MMX and MMXEXT variants leave no MMX state
// behind them on x86-64; the codec still calls `emms` before floating-point
// work.
#pragma once

#include <atomic>
#include <cstdint>

// Leaves the MMX register state (portable: nothing).
typedef void mrv_emms_fn();

// 8x8 inverse DCT of a packed block, in place. SSE2 variants need the block
// 16-byte aligned. The fixed-point variants (MMX, MMXEXT, SSE2) stay within
// one of the portable transform where the result lies within the range of
// samples and residuals; their 16-bit column pass saturates, and no result
// of theirs lies outside -512..511.
typedef void mrv_idct_fn(int16_t* block);
// 8x8 forward DCT of a packed block, in place. SSE2 variants need the block
// 16-byte aligned.
typedef void mrv_fdct_fn(int16_t* block);

// Half-sample prediction of an n x n block (n = 8 or 16) into dst, halves
// rounded upward: h (a+b+1)>>1 reads n+1 columns of n rows, v (a+c+1)>>1
// reads n columns of n+1 rows, hv (a+b+c+d+2)>>2 reads n+1 columns and n+1
// rows. The 16x16 SSE3 variants need dst 16-byte aligned; the SSE2 16x16
// variants (encoder slots only) need src and dst 16-byte aligned.
typedef void mrv_interpolate_fn(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride);
// The *_rnd1 slots hold the same predictions for rounding control 1 (a P-VOP
// with vop_rounding_type 1): halves rounded downward, (a+b)>>1 and
// (a+b+c+d+1)>>2. Portable and SSE2 variants (the SSE2 ones need no
// alignment).

// dst = clip(prediction + residual) over 8x8; residual is a packed block.
typedef void mrv_add_residual_fn(uint8_t* dst, const uint8_t* prediction, const int16_t* residual,
                                 int dst_stride, int prediction_stride);
// dst (packed block) = current - prediction over 8x8 (-255..255).
typedef void mrv_sub_prediction_fn(int16_t* dst, const uint8_t* current, const uint8_t* prediction,
                                   int current_stride, int prediction_stride);
// Coded-block pattern of six consecutive packed blocks: bit 5 - i set when
// any of values 1..63 of block i is nonzero (value 0, the DC, is ignored).
typedef uint32_t mrv_block_cbp_fn(const int16_t* blocks);

// Sum of absolute differences of an 8x8 (sad8) or 16x16 (sad16) block. The
// SIMD variants use cur_stride for both blocks (callers pass equal strides);
// SSE2 and SSE3 sad16 need cur 16-byte aligned.
typedef uint32_t mrv_sad_fn(const uint8_t* cur, const uint8_t* ref, int cur_stride, int ref_stride);
// Sum over a 16x16 block of |src - mean|, mean = (sum of the block) >> 8.
typedef uint32_t mrv_dev16_fn(const uint8_t* src, int stride);

// Quantisation and dequantisation of one packed block with quantiser q
// (1..31) into a distinct packed block. quant_inter returns the sum of the
// absolute levels, the others 0. SSE2 variants need dst and src 16-byte
// aligned. The processor-specific quant_intra variants take the DC as
// src[0] >> 3 (toward minus infinity, the portable kernel toward zero): the
// same for the non-negative DC of a block of samples.
typedef uint32_t mrv_quant_fn(int16_t* dst, const int16_t* src, uint32_t q);
// Inter quantisation into `levels` and dequantisation of those levels back
// into `coeffs`, in one pass; returns quant_inter's sum.
typedef uint32_t mrv_quant_dequant_fn(int16_t* levels, int16_t* coeffs, uint32_t q);

// 8x8 bytes to 16-bit values (dst stride in values, src stride in bytes).
typedef void mrv_transfer_8to16_fn(int16_t* dst, const uint8_t* src, int dst_stride, int src_stride);
// 8x8 16-bit values to bytes, clipped (dst stride in bytes, src in values).
// The MMX variant serves transfer_16to8copy_max255 too, clipping as signed
// values there (a value with the top bit set gives 0, not 255).
typedef void mrv_transfer_16to8_fn(uint8_t* dst, const int16_t* src, int dst_stride, int src_stride);
// 8x8 byte copy.
typedef void mrv_copy8x8_fn(uint8_t* dst, const uint8_t* src, int dst_stride, int src_stride);
// n bytes to 16-bit values; nothing when n < 1. The MMX variants move 16
// values a step and finish the rest one at a time.
typedef void mrv_line_8to16_fn(int16_t* dst, const uint8_t* src, int n);
// n 16-bit values to bytes, clipped; nothing when n < 1. The MMX variant
// (one kernel in both slots) clips as signed values, so in the max255 slot a
// value with the top bit set gives 0; as above it takes any count.
typedef void mrv_line_16to8_fn(uint8_t* dst, const int16_t* src, int n);

// Copies width x height luma bytes and width/2 x height/2 bytes of each
// chroma plane row by row; vflip reads the source planes bottom-up.
typedef void mrv_yv12_copy_fn(uint8_t* y_dst, uint8_t* u_dst, uint8_t* v_dst, int y_dst_stride,
                              int uv_dst_stride, const uint8_t* y_src, const uint8_t* u_src,
                              const uint8_t* v_src, int y_src_stride, int uv_src_stride, int width,
                              int height, int vflip);
// 4:2:0 planes to a packed picture of pitch packed_stride; vflip mirrors the
// packed side. Through the dispatchers width and height are multiples of 16.
// The MMX BGR and BGRA forms compute with six fraction bits instead of the
// tables: within two steps of the portable forms in each channel.
typedef void mrv_output_convert_fn(uint8_t* packed, int packed_stride, const uint8_t* y, const uint8_t* u,
                                   const uint8_t* v, int y_stride, int uv_stride, int width, int height,
                                   int vflip);
// A packed picture to 4:2:0 planes; as above.
typedef void mrv_input_convert_fn(const uint8_t* packed, int packed_stride, uint8_t* y, uint8_t* u,
                                  uint8_t* v, int y_stride, int uv_stride, int width, int height,
                                  int vflip);

// The frame-averaging filter over flat runs of n samples (a whole plane is
// one run; a count below 1 touches nothing, any other count is processed
// exactly, at any alignment): add acc[i] += src[i], remove acc[i] -=
// src[i], update acc[i] += newer[i] - older[i], with 16-bit accumulators
// wrapping modulo 65536; div4 dst[i] = acc[i] >> 2, div5 dst[i] = acc[i] / 5
// rounded down; update_div5 both steps. The portable quotients store their
// low 8 bits. The SSE2 ones saturate to 0..255, and its div5 and
// update_div5 take q - (q >> 6) with q = ((acc * 26) mod 65536) >> 7, within
// one of the exact quotient for sums of five samples (64 gives 13, 1275
// gives 254).
typedef void mrv_average_add_fn(uint16_t* acc, const uint8_t* src, int n);
typedef void mrv_average_update_fn(uint16_t* acc, const uint8_t* newer, const uint8_t* older, int n);
typedef void mrv_average_div_fn(uint8_t* dst, const uint16_t* acc, int n);
typedef void mrv_average_update_div_fn(uint8_t* dst, uint16_t* acc, const uint8_t* newer,
                                       const uint8_t* older, int n);
// Change map over width x height samples (nothing when either is below 1),
// with d = second[i] - first[i]: dst[i] = 255 where d < -threshold, else 1
// where d > threshold, else 0. dst may be first or second.
typedef void mrv_change_map_fn(uint8_t* dst, const uint8_t* first, const uint8_t* second, int width,
                               int height, int threshold);

// Every slot: X(signature, name).
#define MRV_KERNEL_SLOTS(X)                                    \
  X(mrv_emms_fn, emms)                                         \
  X(mrv_idct_fn, idct)                                         \
  X(mrv_fdct_fn, fdct)                                         \
  X(mrv_interpolate_fn, interpolate8x8_h)                      \
  X(mrv_interpolate_fn, interpolate8x8_v)                      \
  X(mrv_interpolate_fn, interpolate8x8_hv)                     \
  X(mrv_interpolate_fn, interpolate16x16_h)                    \
  X(mrv_interpolate_fn, interpolate16x16_v)                    \
  X(mrv_interpolate_fn, interpolate16x16_hv)                   \
  X(mrv_interpolate_fn, interpolate8x8_h_rnd1)                 \
  X(mrv_interpolate_fn, interpolate8x8_v_rnd1)                 \
  X(mrv_interpolate_fn, interpolate8x8_hv_rnd1)                \
  X(mrv_interpolate_fn, interpolate16x16_h_rnd1)               \
  X(mrv_interpolate_fn, interpolate16x16_v_rnd1)               \
  X(mrv_interpolate_fn, interpolate16x16_hv_rnd1)              \
  X(mrv_interpolate_fn, enc_interpolate8x8_h)                  \
  X(mrv_interpolate_fn, enc_interpolate8x8_v)                  \
  X(mrv_interpolate_fn, enc_interpolate8x8_hv)                 \
  X(mrv_interpolate_fn, enc_interpolate16x16_h)                \
  X(mrv_interpolate_fn, enc_interpolate16x16_v)                \
  X(mrv_interpolate_fn, enc_interpolate16x16_hv)               \
  X(mrv_add_residual_fn, add_residual8x8)                      \
  X(mrv_sub_prediction_fn, sub_prediction8x8)                  \
  X(mrv_block_cbp_fn, block_cbp)                               \
  X(mrv_sad_fn, sad8)                                          \
  X(mrv_dev16_fn, dev16)                                       \
  X(mrv_sad_fn, sad16)                                         \
  X(mrv_quant_dequant_fn, quant_dequant_inter)                 \
  X(mrv_quant_fn, dequant_intra)                               \
  X(mrv_quant_fn, quant_inter)                                 \
  X(mrv_quant_fn, dequant_inter)                               \
  X(mrv_quant_fn, quant_intra)                                 \
  X(mrv_transfer_8to16_fn, transfer_8to16copy)                 \
  X(mrv_transfer_16to8_fn, transfer_16to8copy)                 \
  X(mrv_copy8x8_fn, copy8x8)                                   \
  X(mrv_transfer_8to16_fn, transfer_8to16copy_b)               \
  X(mrv_line_8to16_fn, transfer_8to16_line)                    \
  X(mrv_line_8to16_fn, transfer_8to16_line_b)                  \
  X(mrv_transfer_16to8_fn, transfer_16to8copy_max255)          \
  X(mrv_line_16to8_fn, transfer_16to8_line)                    \
  X(mrv_line_16to8_fn, transfer_16to8_line_max255)             \
  X(mrv_yv12_copy_fn, yv12_copy)                               \
  X(mrv_output_convert_fn, planar_to_yuyv)                     \
  X(mrv_output_convert_fn, planar_to_yuyvi)                    \
  X(mrv_output_convert_fn, planar_to_uyvy)                     \
  X(mrv_output_convert_fn, planar_to_uyvyi)                    \
  X(mrv_output_convert_fn, planar_to_bgr)                      \
  X(mrv_output_convert_fn, planar_to_bgri)                     \
  X(mrv_output_convert_fn, planar_to_bgra)                     \
  X(mrv_output_convert_fn, planar_to_bgrai)                    \
  X(mrv_output_convert_fn, planar_to_abgr)                     \
  X(mrv_output_convert_fn, planar_to_abgri)                    \
  X(mrv_output_convert_fn, planar_to_rgba)                     \
  X(mrv_output_convert_fn, planar_to_rgbai)                    \
  X(mrv_output_convert_fn, planar_to_argb)                     \
  X(mrv_output_convert_fn, planar_to_argbi)                    \
  X(mrv_output_convert_fn, planar_to_rgb565)                   \
  X(mrv_output_convert_fn, planar_to_rgb565i)                  \
  X(mrv_output_convert_fn, planar_to_rgb555)                   \
  X(mrv_output_convert_fn, planar_to_rgb555i)                  \
  X(mrv_input_convert_fn, yuyv_to_planar)                      \
  X(mrv_input_convert_fn, yuyvi_to_planar)                     \
  X(mrv_input_convert_fn, uyvy_to_planar)                      \
  X(mrv_input_convert_fn, uyvyi_to_planar)                     \
  X(mrv_input_convert_fn, bgr_to_planar)                       \
  X(mrv_input_convert_fn, bgri_to_planar)                      \
  X(mrv_input_convert_fn, bgra_to_planar)                      \
  X(mrv_input_convert_fn, bgrai_to_planar)                     \
  X(mrv_input_convert_fn, abgr_to_planar)                      \
  X(mrv_input_convert_fn, abgri_to_planar)                     \
  X(mrv_input_convert_fn, rgba_to_planar)                      \
  X(mrv_input_convert_fn, rgbai_to_planar)                     \
  X(mrv_input_convert_fn, argb_to_planar)                      \
  X(mrv_input_convert_fn, argbi_to_planar)                     \
  X(mrv_input_convert_fn, rgb565_to_planar)                    \
  X(mrv_input_convert_fn, rgb565i_to_planar)                   \
  X(mrv_input_convert_fn, rgb555_to_planar)                    \
  X(mrv_input_convert_fn, rgb555i_to_planar)                   \
  X(mrv_average_add_fn, frame_average_add)                     \
  X(mrv_average_add_fn, frame_average_remove)                  \
  X(mrv_average_update_fn, frame_average_update)               \
  X(mrv_average_div_fn, frame_average_div4)                    \
  X(mrv_average_div_fn, frame_average_div5)                    \
  X(mrv_average_update_div_fn, frame_average_update_div5)      \
  X(mrv_change_map_fn, change_map)

// A complete choice of kernels, as the tier installers build it.
struct mrv_kernel_table {
#define MRV_TABLE_MEMBER(type, name) type* name;
  MRV_KERNEL_SLOTS(MRV_TABLE_MEMBER)
#undef MRV_TABLE_MEMBER
};

// One published slot: an atomic function pointer that is called like the
// kernel it holds.
template <typename F>
class mrv_kernel_slot;
template <typename R, typename... A>
class mrv_kernel_slot<R(A...)> {
 public:
  using fn = R(A...);
  R operator()(A... args) const { return slot_.load(std::memory_order_acquire)(args...); }
  fn* get() const { return slot_.load(std::memory_order_acquire); }
  void set(fn* kernel) { slot_.store(kernel, std::memory_order_release); }

 private:
  std::atomic<fn*> slot_{nullptr};
};

struct mrv_kernel_slots {
#define MRV_SLOT_MEMBER(type, name) mrv_kernel_slot<type> name;
  MRV_KERNEL_SLOTS(MRV_SLOT_MEMBER)
#undef MRV_SLOT_MEMBER
};

// The process-wide slots: `mrv_kernels.idct(block)`.
extern mrv_kernel_slots mrv_kernels;

// The tiers, each filling the slots it has variants for.
void mrv_kernels_portable(mrv_kernel_table* table);
void mrv_kernels_mmx(mrv_kernel_table* table);
void mrv_kernels_mmxext(mrv_kernel_table* table);
void mrv_kernels_sse2(mrv_kernel_table* table);
void mrv_kernels_sse3(mrv_kernel_table* table);
// The rounding-control-1 interpolations (portable), part of the portable set.
void mrv_kernels_rounding1_c(mrv_kernel_table* table);

// The table mrv_init_kernels would publish for these usable flags.
void mrv_kernels_choose(unsigned cpu_flags, mrv_kernel_table* table);
// What the slots hold now.
void mrv_kernels_snapshot(mrv_kernel_table* table);

// The portable kernels (the colour converters are in colorspace.h).
mrv_emms_fn mrv_emms_c;
mrv_idct_fn mrv_idct_c;
mrv_fdct_fn mrv_fdct_c;
mrv_interpolate_fn mrv_interpolate8x8_h_c;
mrv_interpolate_fn mrv_interpolate8x8_v_c;
mrv_interpolate_fn mrv_interpolate8x8_hv_c;
mrv_interpolate_fn mrv_interpolate16x16_h_c;
mrv_interpolate_fn mrv_interpolate16x16_v_c;
mrv_interpolate_fn mrv_interpolate16x16_hv_c;
mrv_add_residual_fn mrv_add_residual8x8_c;
mrv_sub_prediction_fn mrv_sub_prediction8x8_c;
mrv_block_cbp_fn mrv_block_cbp_c;
mrv_sad_fn mrv_sad8_c;
mrv_sad_fn mrv_sad16_c;
mrv_dev16_fn mrv_dev16_c;
mrv_quant_dequant_fn mrv_quant_dequant_inter_c;
mrv_quant_fn mrv_quant_intra_c;
mrv_quant_fn mrv_quant_inter_c;
mrv_quant_fn mrv_dequant_intra_c;
mrv_quant_fn mrv_dequant_inter_c;
mrv_transfer_8to16_fn mrv_transfer_8to16copy_c;
mrv_transfer_16to8_fn mrv_transfer_16to8copy_c;
// Each source value read as unsigned 16-bit, clipped above at 255.
mrv_transfer_16to8_fn mrv_transfer_16to8copy_max255_c;
mrv_copy8x8_fn mrv_copy8x8_c;
mrv_line_8to16_fn mrv_transfer_8to16_line_c;
mrv_line_16to8_fn mrv_transfer_16to8_line_c;
mrv_line_16to8_fn mrv_transfer_16to8_line_max255_c;
mrv_average_add_fn mrv_frame_average_add_c;
mrv_average_add_fn mrv_frame_average_remove_c;
mrv_average_update_fn mrv_frame_average_update_c;
mrv_average_div_fn mrv_frame_average_div4_c;
mrv_average_div_fn mrv_frame_average_div5_c;
mrv_average_update_div_fn mrv_frame_average_update_div5_c;
mrv_change_map_fn mrv_change_map_c;

// The general forms of add_residual8x8 and sub_prediction8x8: the residual
// or difference array is packed with rows of `width` values.
void mrv_add_residual_c(uint8_t* dst, const uint8_t* prediction, const int16_t* residual, int dst_stride,
                        int prediction_stride, int width, int height);
void mrv_sub_prediction_c(int16_t* dst, const uint8_t* current, const uint8_t* prediction,
                          int current_stride, int prediction_stride, int width, int height);

// Bidirectional SADs (in no slot): sum over 16x16 or 8x8 of
// |cur - ((ref1 + ref2 + 1) >> 1)|, one stride for all three blocks.
uint32_t mrv_sad16bi(const uint8_t* cur, const uint8_t* ref1, const uint8_t* ref2, int stride);
uint32_t mrv_sad8bi(const uint8_t* cur, const uint8_t* ref1, const uint8_t* ref2, int stride);

// dst[i] = acc[i] / divisor over n samples (in no slot), each result's low
// 8 bits: 1 and 2 as acc[i] and acc[i] >> 1, 3, 6 and 7 rounded down, 4 and
// 5 through the div4 and div5 slots, 8 rounded to nearest ((acc[i] + 4) >>
// 3); any other divisor writes nothing.
void mrv_frame_average_divide(uint8_t* dst, const uint16_t* acc, int divisor, int n);

// Reciprocals of 2q with 16 fraction bits, indexed by the quantiser q:
// floor(65536 / (2q)) + 1; entry 0 is 0.
extern const uint32_t mrv_quant_multipliers[32];

// The portable inverse DCT's table T[u][x] = s(u) cos((x + 0.5) u pi / 8),
// s(0) = sqrt(1/8), else 1/2, at [u * 8 + x]; built once per process by
// mrv_idct_init (thread-safe), which sets the flag after a complete build.
extern double mrv_idct_cosines[64];
extern std::atomic<int> mrv_idct_cosines_ready;
void mrv_idct_init();

mrv_emms_fn mrv_emms_mmx;
