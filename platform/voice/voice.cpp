// All seven kit functions live in this one object file, so that a library
// which references any of them carries (and re-exports) all of them.
#include "voice/voice.h"

#include <cstdint>
#include <cstring>

namespace {

const char kVersion[] = "HI_VOICE_VERSION=Hi3511_VOICELIB_V1.0.0.0";

// The IMA ADPCM step and index tables.
const int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Codes of magnitude 0 to 3 lower the index by 1, and 4 to 7 raise it by 2, 4, 6 or 8; the sign
// bit does not matter, so the second half repeats the first.
const int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kMaxIndex = 88;
// N = 122 gives 4 * 122 - 7 = 481 samples, HI_VOICE_MAX_SAMPLES.
constexpr int kMaxN = 122;  // 4N - 7 stays below 482

// The state kept in the caller's memory: codec type, predicted sample, step
// index.
struct State {
  int16_t type;
  int16_t predictor;
  uint8_t index;
};
static_assert(sizeof(State) <= HI_VOICE_STATE_BYTES, "state fits");

// memcpy places no alignment or aliasing demands on the caller's buffer.
State Load(const void* state) {
  State s;
  std::memcpy(&s, state, sizeof s);
  return s;
}
void Store(void* state, const State& s) { std::memcpy(state, &s, sizeof s); }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One code: moves the predictor and the index as the decoder does.
void Step(int& predictor, int& index, int code) {
  // At index 0 (step 7), code 5 gives diff 0 + 7 + 1 = 8, so the predictor rises by 8 and the
  // index becomes 0 + 4 = 4.
  const int step = kStepTable[index];
  int diff = step >> 3;
  if (code & 4) diff += step;
  if (code & 2) diff += step >> 1;
  if (code & 1) diff += step >> 2;
  // Clamped to the 16-bit sample range.
  predictor = Clamp((code & 8) ? predictor - diff : predictor + diff, -32768, 32767);
  index = Clamp(index + kIndexTable[code], 0, kMaxIndex);
}

// The code for `sample` from the current predictor and index.
int EncodeSample(int predictor, int index, int sample) {
  // Predictor 0, index 0, sample 20: 20 >= 7 sets 4 (13 left, step 3), 13 >= 3 sets 2 (10 left,
  // step 1), 10 >= 1 sets 1, so the code is 7.
  int step = kStepTable[index];
  int diff = sample - predictor;
  int code = 0;
  if (diff < 0) {
    code = 8;
    diff = -diff;
  }
  // Greedy over the three magnitude bits, halving the step each time, which mirrors the sum that
  // Step rebuilds.
  for (int bit = 4; bit > 0; bit >>= 1) {
    if (diff >= step) {
      code |= bit;
      diff -= step;
    }
    step >>= 1;
  }
  return code;
}

int Reset(void* state, short codecType) {
  if (!state) return HI_ERR_VOICE_NULL_STATE;
  if (codecType != HI_VOICE_CODEC_IMA_ADPCM) return HI_ERR_VOICE_CODEC_TYPE;
  // Clears the whole buffer, then stores the type with predictor 0 and index 0.
  std::memset(state, 0, HI_VOICE_STATE_BYTES);
  Store(state, State{codecType, 0, 0});
  return 0;
}

}  // namespace

extern "C" {

int HI_VOICE_GetVersion(char* version, unsigned int size) {
  if (!version) return HI_ERR_VOICE_NULL_OUTPUT;
  // sizeof kVersion counts the terminator, so size must leave room for it.
  if (size < sizeof kVersion) return HI_ERR_VOICE_LENGTH;
  std::memcpy(version, kVersion, sizeof kVersion);
  return 0;
}

int HI_VOICE_DecReset(void* state, short codecType) { return Reset(state, codecType); }
int HI_VOICE_EncReset(void* state, short codecType) { return Reset(state, codecType); }

int HI_VOICE_DecodeFrame(void* state, const unsigned short* frame, short* samples, unsigned short* count) {
  if (!state) return HI_ERR_VOICE_NULL_STATE;
  if (!frame) return HI_ERR_VOICE_NULL_INPUT;
  if (!samples || !count) return HI_ERR_VOICE_NULL_OUTPUT;
  *count = 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(frame);
  // bytes[1] is the high byte of the little-endian frame word, so its low two bits are bits 8 and
  // 9.
  if (((bytes[1]) & 3) != 1) return HI_ERR_VOICE_FRAME_WORD;
  const int n = bytes[2];
  if (n == 0) return HI_ERR_VOICE_LENGTH;
  State s = Load(state);
  if (s.type != HI_VOICE_CODEC_IMA_ADPCM) return HI_ERR_VOICE_CODEC_TYPE;
  // Below 2 words the frame lacks its step index.
  if (n < 2 || n > kMaxN) return HI_ERR_VOICE_LENGTH;
  // A larger index would read past the end of kStepTable.
  if (bytes[6] > kMaxIndex) return HI_ERR_VOICE_LENGTH;

  // Read as int16_t so negative first samples sign-extend.
  int predictor = static_cast<int16_t>(bytes[4] | (bytes[5] << 8));
  int index = bytes[6];
  int out = 0;
  samples[out++] = static_cast<short>(predictor);
  const uint8_t* codes = bytes + 8;
  // 2N - 4 code bytes, two samples each, low nibble first: N = 82 gives 160 bytes, 320 samples
  // plus the first, 321 in all.
  for (int i = 0; i < 2 * n - 4; ++i) {
    Step(predictor, index, codes[i] & 0x0F);
    samples[out++] = static_cast<short>(predictor);
    Step(predictor, index, codes[i] >> 4);
    samples[out++] = static_cast<short>(predictor);
  }
  // Written back, but DecodeFrame reads only the type from the state, so each frame decodes from
  // its own header.
  s.predictor = static_cast<int16_t>(predictor);
  s.index = static_cast<uint8_t>(index);
  Store(state, s);
  *count = static_cast<unsigned short>(out);
  return 0;
}

int HI_VOICE_EncodeFrame(void* state, const short* samples, unsigned short* frame, unsigned short count) {
  if (!state) return HI_ERR_VOICE_NULL_STATE;
  if (!samples) return HI_ERR_VOICE_NULL_INPUT;
  if (!frame) return HI_ERR_VOICE_NULL_OUTPUT;
  State s = Load(state);
  if (s.type != HI_VOICE_CODEC_IMA_ADPCM) return HI_ERR_VOICE_CODEC_TYPE;
  // count + 7 must be 4N with N between 2 and 122: 321 gives N = 82, while 320 gives 327 and
  // fails; the smallest count, 1, gives N = 2 with no codes.
  if ((count + 7) % 4 != 0 || (count + 7) / 4 < 2 || (count + 7) / 4 > kMaxN) return HI_ERR_VOICE_LENGTH;
  const int n = (count + 7) / 4;

  uint8_t* bytes = reinterpret_cast<uint8_t*>(frame);
  // The first sample is stored exactly, so a decoder reproduces it without error.
  int predictor = samples[0];
  // The index carries over from the previous frame's end; the clamp keeps it inside the table.
  int index = Clamp(s.index, 0, kMaxIndex);
  bytes[0] = 0x00;
  bytes[1] = 0x01;
  bytes[2] = static_cast<uint8_t>(n);
  bytes[3] = 0;
  bytes[4] = static_cast<uint8_t>(predictor & 0xFF);
  bytes[5] = static_cast<uint8_t>((predictor >> 8) & 0xFF);
  bytes[6] = static_cast<uint8_t>(index);
  bytes[7] = 0;
  // Step runs on each chosen code, so the encoder follows the predictor a decoder will rebuild and
  // its rounding errors do not add up.
  for (int i = 0; i < 2 * n - 4; ++i) {
    int low = EncodeSample(predictor, index, samples[1 + 2 * i]);
    Step(predictor, index, low);
    int high = EncodeSample(predictor, index, samples[2 + 2 * i]);
    Step(predictor, index, high);
    // Low nibble first, as DecodeFrame reads it.
    bytes[8 + i] = static_cast<uint8_t>(low | (high << 4));
  }
  s.predictor = static_cast<int16_t>(predictor);
  s.index = static_cast<uint8_t>(index);
  Store(state, s);
  return 0;
}

int HI_VOICE_TransCodeReset(void* state, short fromType, short toType) { return HI_ERR_VOICE_CODEC_TYPE; }

int HI_VOICE_TransCodeFrame(void* state, const unsigned short* input, unsigned short* output,
                            unsigned short* count) {
  return HI_ERR_VOICE_CODEC_TYPE;
}

}  // extern "C"
