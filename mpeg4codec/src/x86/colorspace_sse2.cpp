// SSE2 forms of the packed 4:2:2 output converters (YUYV and UYVY,
// progressive and interlaced): 16 pixels a step, the same bytes as the
// portable forms. Columns beyond the last whole group of 16 are left to the
// portable form; through the dispatchers there are none.
#include <emmintrin.h>

#include "colorspace_rows.h"
#include "mrv/colorspace.h"
#include "tiers.h"

namespace {

template <bool kUyvy>
void PairRow(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int width) {
  for (int x = 0; x < width; x += 16, out += 32) {
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     kUyvy ? _mm_unpacklo_epi8(chroma, luma) : _mm_unpacklo_epi8(luma, chroma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                     kUyvy ? _mm_unpackhi_epi8(chroma, luma) : _mm_unpackhi_epi8(luma, chroma));
  }
}

void Done() {}

template <bool kUyvy, bool kInterlaced, mrv_output_convert_fn* kPortable>
constexpr mrv_output_convert_fn* Output = mrv_colour::OutputByGroups<PairRow<kUyvy>, 16, 2, kInterlaced, Done, kPortable>;

}  // namespace

void mrv_install_colorspace_sse2(mrv_kernel_table* table) {
  table->planar_to_yuyv = Output<false, false, mrv_planar_to_yuyv>;
  table->planar_to_yuyvi = Output<false, true, mrv_planar_to_yuyvi>;
  table->planar_to_uyvy = Output<true, false, mrv_planar_to_uyvy>;
  table->planar_to_uyvyi = Output<true, true, mrv_planar_to_uyvyi>;
}
