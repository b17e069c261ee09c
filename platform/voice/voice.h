// The Hi3511 voice codec kit, type 35: IMA ADPCM voice frames.
//
// A voice frame, little-endian:
//   offset 0  u16  frame word; bits 8-9 are 01 (0x0100)
//          2  u8   N, the payload length in 16-bit words (2..122)
//          3  u8   not read
//          4  s16  first sample
//          6  u8   step index, 0..88
//          7  u8   reserved
//          8       2N - 4 bytes of 4-bit IMA ADPCM codes, low nibble first
// The frame is 4 + 2N bytes long and gives 4N - 7 samples of 16-bit PCM:
// the first sample, then one per code. A 168-byte frame (N = 82) gives 321.
// Each frame starts afresh from its own first sample and step index, as a
// block of the WAVE format's IMA ADPCM does.
//
// States are caller memory of HI_VOICE_STATE_BYTES bytes, one per decoder or
// encoder, used by one thread at a time. Results are 0 or one of the HI_ERR_
// codes below. The functions keep their own names and default visibility,
// so a shared library that carries the kit re-exports them.
#pragma once

#define HI_VOICE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
  HI_VOICE_STATE_BYTES = 1024,
  HI_VOICE_CODEC_IMA_ADPCM = 35,   // the one codec type the kit has
  HI_VOICE_MAX_SAMPLES = 481,      // 4N - 7 for the largest N
};

#define HI_ERR_VOICE_CODEC_TYPE ((int)0xA1220011u)  // unknown codec type, or not for this call
#define HI_ERR_VOICE_LENGTH ((int)0xA1220012u)      // bad N, or a step index above 88
#define HI_ERR_VOICE_FRAME_WORD ((int)0xA1220013u)  // frame word bits 8-9 are not 01
#define HI_ERR_VOICE_NULL_STATE ((int)0xA1220101u)
#define HI_ERR_VOICE_NULL_INPUT ((int)0xA1220102u)
#define HI_ERR_VOICE_NULL_OUTPUT ((int)0xA1220103u)

// Copies "HI_VOICE_VERSION=Hi3511_VOICELIB_V1.0.0.0" with its terminator into
// `version` (HI_ERR_VOICE_LENGTH when `size` is too small for it).
HI_VOICE_API int HI_VOICE_GetVersion(char* version, unsigned int size);

HI_VOICE_API int HI_VOICE_DecReset(void* state, short codecType);
// Decodes one frame into `samples` (room for HI_VOICE_MAX_SAMPLES) and sets
// *count to the number written; on any error *count is 0 (when `count` is not
// null) and nothing is written.
HI_VOICE_API int HI_VOICE_DecodeFrame(void* state, const unsigned short* frame, short* samples,
                                      unsigned short* count);

HI_VOICE_API int HI_VOICE_EncReset(void* state, short codecType);
// Encodes `count` samples (4N - 7 for an N of 2..122) into one frame of
// 4 + 2N bytes. The step index carries over from frame to frame.
HI_VOICE_API int HI_VOICE_EncodeFrame(void* state, const short* samples, unsigned short* frame,
                                      unsigned short count);

// The kit has no second codec to transcode to: both give
// HI_ERR_VOICE_CODEC_TYPE.
HI_VOICE_API int HI_VOICE_TransCodeReset(void* state, short fromType, short toType);
HI_VOICE_API int HI_VOICE_TransCodeFrame(void* state, const unsigned short* input, unsigned short* output,
                                         unsigned short* count);

#ifdef __cplusplus
}
#endif
