// SSE2 forms of the packed 4:2:2 output converters (YUYV and UYVY,
// progressive and interlaced): 16 pixels a step, the same bytes as the
// portable forms. Columns beyond the last whole group of 16 are left to the
// portable form; through the dispatchers there are none.
#include <emmintrin.h>

#include "colorspace_rows.h"
#include "mrv/colorspace.h"
#include "tiers.h"

namespace {

// The two packed rows that share one chroma row, 16 pixels of each a step:
// the chroma is read and interleaved once for both.
template <bool kUyvy>
void PairRows(uint8_t* out0, uint8_t* out1, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
              const uint8_t* v, int width) {
  auto put = [](uint8_t* out, __m128i luma, __m128i chroma) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     kUyvy ? _mm_unpacklo_epi8(chroma, luma) : _mm_unpacklo_epi8(luma, chroma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                     kUyvy ? _mm_unpackhi_epi8(chroma, luma) : _mm_unpackhi_epi8(luma, chroma));
  };
  auto chroma_at = [u, v](int x) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)));
  };
  auto luma_at = [](const uint8_t* y, int x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)); };
  if (out1 == nullptr) {
    for (int x = 0; x < width; x += 16) put(out0 + 2 * x, luma_at(y0, x), chroma_at(x));
    return;
  }
  for (int x = 0; x < width; x += 16) {
    const __m128i chroma = chroma_at(x);
    put(out0 + 2 * x, luma_at(y0, x), chroma);
    put(out1 + 2 * x, luma_at(y1, x), chroma);
  }
}

void Done() {}

template <bool kUyvy, bool kInterlaced, mrv_output_convert_fn* kPortable>
constexpr mrv_output_convert_fn* Output =
    mrv_colour::OutputByRowPairs<PairRows<kUyvy>, 16, 2, kInterlaced, Done, kPortable>;

}  // namespace

void mrv_install_colorspace_sse2(mrv_kernel_table* table) {
  table->planar_to_yuyv = Output<false, false, mrv_planar_to_yuyv>;
  table->planar_to_yuyvi = Output<false, true, mrv_planar_to_yuyvi>;
  table->planar_to_uyvy = Output<true, false, mrv_planar_to_uyvy>;
  table->planar_to_uyvyi = Output<true, true, mrv_planar_to_uyvyi>;
}
