// Voice frames from a stream: whatever N claims, the decoder reads only the
// 4 + 2N bytes of a frame that holds them and writes at most 4N - 7 samples.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "voice/voice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  size_t claimed = 4 + 2 * static_cast<size_t>(data[2]);
  if (claimed > size) return 0;
  auto* frame = static_cast<unsigned short*>(std::malloc(claimed + (claimed & 1)));
  std::memcpy(frame, data, claimed);
  alignas(8) static unsigned char state[HI_VOICE_STATE_BYTES];
  HI_VOICE_DecReset(state, HI_VOICE_CODEC_IMA_ADPCM);
  short* samples = static_cast<short*>(std::malloc(sizeof(short) * HI_VOICE_MAX_SAMPLES));
  unsigned short count = 0;
  int result = HI_VOICE_DecodeFrame(state, frame, samples, &count);
  if ((result == 0) != (count == 4 * data[2] - 7)) std::abort();
  if (result != 0 && count != 0) std::abort();
  std::free(samples);
  std::free(frame);
  return 0;
}
