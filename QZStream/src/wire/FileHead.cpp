/*
 * Converts the recording file head between the _FILE_HEAD struct and its byte image, field by
 * field at fixed offsets, using the wire Put and Get helpers. Encode and Decode mirror each other
 * and also cover the reserved fields, so every one of the 16,032 bytes is read and written. The
 * remaining functions edit a writer's byte image in place without building the struct.
 */
#include "wire/FileHead.h"

#include <cstring>

#include "wire/WireRecords.h"

using wire::GetU16;
using wire::GetU32;
using wire::PutU16;
using wire::PutU32;

namespace {

constexpr size_t kMark0 = 0, kMark1 = 1, kReserved2 = 2, kVersion = 3, kReserved4 = 4, kWidth = 8, kSubWidth = 10,
                 kHeight = 12, kSubHeight = 14, kReserved16 = 16, kDuration = 20, kReserved24 = 24, kCodec = 26,
                 kDevice = 27, kMark = 28, kIndex = 32;
static_assert(kMark + 4 == kIndex, "the index follows the fixed fields");
// The 32 fixed bytes plus 2,000 entries of 8 bytes each give 32 + 16,000 = 16,032.
static_assert(kIndex + KEY_FRAME_INDEX_COUNT * KEY_FRAME_INDEX_SIZE == FILE_HEAD_SIZE, "_FILE_HEAD is 16,032 bytes");
static_assert(FILE_HEAD_SIZE == static_cast<size_t>(STREAM_REPLY_SIZE), "the stream reply has the file head's layout");
constexpr size_t kEntryOffset = 0, kEntryTime = 4;
static_assert(kEntryTime + 4 == KEY_FRAME_INDEX_SIZE, "_KEY_FRAME_INDEX is 8 bytes");

}  // namespace

void EncodeFileHead(const _FILE_HEAD& h, BYTE* out) {
  out[kMark0] = h.byMark0;
  out[kMark1] = h.byMark1;
  out[kReserved2] = h.byReserved2;
  out[kVersion] = h.byVersion;
  PutU32(out + kReserved4, h.dwReserved4);
  PutU16(out + kWidth, h.wWidth);
  PutU16(out + kSubWidth, h.wSubWidth);
  PutU16(out + kHeight, h.wHeight);
  PutU16(out + kSubHeight, h.wSubHeight);
  PutU32(out + kReserved16, h.dwReserved16);
  PutU32(out + kDuration, h.dwDuration);
  PutU16(out + kReserved24, h.wReserved24);
  out[kCodec] = h.byCodecType;
  out[kDevice] = h.byDeviceType;
  PutU32(out + kMark, h.dwMarkId);
  for (int i = 0; i < KEY_FRAME_INDEX_COUNT; ++i) {
    // Entry i starts at byte 32 + 8i, so the last entry, 1,999, starts at byte 16,024 and ends
    // exactly at the end of the head.
    BYTE* e = out + kIndex + static_cast<size_t>(i) * KEY_FRAME_INDEX_SIZE;
    PutU32(e + kEntryOffset, h.index[i].dwOffset);
    PutU32(e + kEntryTime, h.index[i].dwTimeStamp);
  }
}

void DecodeFileHead(const BYTE* in, _FILE_HEAD* h) {
  h->byMark0 = in[kMark0];
  h->byMark1 = in[kMark1];
  h->byReserved2 = in[kReserved2];
  h->byVersion = in[kVersion];
  h->dwReserved4 = GetU32(in + kReserved4);
  h->wWidth = GetU16(in + kWidth);
  h->wSubWidth = GetU16(in + kSubWidth);
  h->wHeight = GetU16(in + kHeight);
  h->wSubHeight = GetU16(in + kSubHeight);
  h->dwReserved16 = GetU32(in + kReserved16);
  h->dwDuration = GetU32(in + kDuration);
  h->wReserved24 = GetU16(in + kReserved24);
  h->byCodecType = in[kCodec];
  h->byDeviceType = in[kDevice];
  h->dwMarkId = GetU32(in + kMark);
  for (int i = 0; i < KEY_FRAME_INDEX_COUNT; ++i) {
    const BYTE* e = in + kIndex + static_cast<size_t>(i) * KEY_FRAME_INDEX_SIZE;
    h->index[i].dwOffset = GetU32(e + kEntryOffset);
    h->index[i].dwTimeStamp = GetU32(e + kEntryTime);
  }
}

// Counting stops at the first zero offset, so any entries set after it are ignored; a full index
// gives 2,000.
int KeyFrameIndexCount(const _FILE_HEAD& h) {
  int n = 0;
  while (n < KEY_FRAME_INDEX_COUNT && h.index[n].dwOffset != 0) ++n;
  return n;
}

void InitRecordingHead(BYTE* image, BYTE version, DWORD width, DWORD height, BYTE codecType) {
  // Clearing first leaves the reserved fields, the duration and every index offset at 0, and that
  // is what makes the index start empty.
  std::memset(image, 0, FILE_HEAD_SIZE);
  image[kMark0] = 1;
  image[kMark1] = 0;
  image[kVersion] = version;
  // Only the low 16 bits are kept, so a width of 70,000 is stored as 4,464.
  PutU16(image + kWidth, static_cast<WORD>(width));
  PutU16(image + kHeight, static_cast<WORD>(height));
  image[kCodec] = codecType;
}

void SetHeadDuration(BYTE* image, DWORD duration) { PutU32(image + kDuration, duration); }

DWORD HeadDuration(const BYTE* image) { return GetU32(image + kDuration); }

// No range check is done here; the caller keeps entry between 0 and 1,999.
void SetKeyFrameIndexEntry(BYTE* image, int entry, const _KEY_FRAME_INDEX& value) {
  BYTE* e = image + kIndex + static_cast<size_t>(entry) * KEY_FRAME_INDEX_SIZE;
  PutU32(e + kEntryOffset, value.dwOffset);
  PutU32(e + kEntryTime, value.dwTimeStamp);
}
