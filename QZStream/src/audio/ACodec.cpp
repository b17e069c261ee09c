/*
 * Converts G.711 audio inside the codec's own fixed buffers; each count is first clamped to
 * 0..kMaxSamples, so a count of 2,000 handles 1,024.
 */
#include "audio/ACodec.h"

#include <cstring>

#include "audio/MuLaw.h"

namespace {
int Limit(int count) { return count < 0 ? 0 : (count > CACodec::kMaxSamples ? CACodec::kMaxSamples : count); }
}  // namespace

int CACodec::ExpandMuLaw(const unsigned char* bytes, int count) {
  // A null source yields 0 samples.
  count = bytes ? Limit(count) : 0;
  if (count > 0) std::memcpy(m_byInput, bytes, count);
  for (int i = 0; i < count; ++i) m_sOutput[i] = MuLawToLinear(m_byInput[i]);
  return count;
}

int CACodec::CompressALaw(int count) {
  count = Limit(count);
  for (int i = 0; i < count; ++i) m_byInput[i] = LinearToALaw(m_sOutput[i]);
  return count;
}
