/*
 * Converts the stream protocols' records between their structs and little-endian byte layouts at
 * fixed offsets. Each record's offsets sit in their own namespace, and a static_assert checks each
 * table against that record's size constant. Encoders write every field through PutU16 or PutU32
 * at its offset, decoders read the same offsets back through GetU16 or GetU32, and the Make
 * functions fill the constant fields so callers supply only ids, paths or texts.
 * DecodeAnyFrameHead and EncodeAnyFrameHead let callers handle 16- and 18-byte frame heads as one
 * _FRAME_HEAD.
 */
#include "wire/WireRecords.h"

#include <cstring>

using wire::GetU16;
using wire::GetU32;
using wire::PutU16;
using wire::PutU32;

namespace {

// Field offsets; the last field's end is the record's size.
namespace frame {
constexpr size_t kType = 0, kMotion = 1, kTimeStamp = 2, kLength = 6, kDateTime = 10, kMs = 14, kStream = 16,
                 kReserved = 17;
// If a field is moved or FRAME_HEAD_SIZE changes without the table following, this fails to
// compile rather than letting encode and decode disagree on the record's end.
static_assert(kReserved + 1 == FRAME_HEAD_SIZE, "_FRAME_HEAD is 18 bytes");
}  // namespace frame
namespace oldframe {
// Old heads carry a two-byte length at 6-7, so the date and time move up to 8; byte 1 and bytes
// 14-15 belong to no field.
constexpr size_t kType = 0, kTimeStamp = 2, kLength = 6, kDateTime = 8, kMs = 12, kUnused = 14;
static_assert(kUnused + 2 == OLD_FRAME_HEAD_SIZE, "_OLD_FRAME_HEAD is 16 bytes");
}  // namespace oldframe
namespace request {
// The camera id travels twice, as 16 bits at 2 and as 32 bits at 4.
constexpr size_t kKind = 0, kCamera16 = 2, kCamera32 = 4, kStream = 8, kZero = 9, kReserved = 10;
static_assert(kReserved + 2 == STREAM_REQUEST_SIZE, "_STREAM_REQUEST is 12 bytes");
}  // namespace request
namespace reply {
// Only these offsets of the large reply are read; the bytes between them are skipped.
constexpr size_t kVersion = 3, kWidth = 8, kSubWidth = 10, kHeight = 12, kSubHeight = 14, kCodec = 26, kDevice = 27,
                 kMark = 28;
static_assert(kMark + 4 <= static_cast<size_t>(STREAM_REPLY_SIZE), "reply fields lie inside the reply");
}  // namespace reply
namespace streamswitch {
constexpr size_t kKind = 0, kReserved = 1, kStream = 2, kLength = 4;
static_assert(kLength + 2 == STREAM_SWITCH_SIZE, "_STREAM_SWITCH is 6 bytes");
}  // namespace streamswitch
namespace filereq {
// The path field runs from 12 to the end: 12 + 64 = 76.
constexpr size_t kKind = 0, kCamera16 = 2, kCamera32 = 4, kZero = 8, kPath = 12;
static_assert(kPath + FILE_REQUEST_PATH_SIZE == FILE_REQUEST_SIZE, "_FILE_REQUEST is 76 bytes");
}  // namespace filereq
namespace login {
// The password follows the user field: 6 + 16 = 22, and 22 + 8 = 30.
constexpr size_t kZero = 0, kLength = 4, kUser = 6, kPassword = kUser + LOGIN_USER_SIZE;
static_assert(kPassword + LOGIN_PASSWORD_SIZE == LOGIN_INFO_SIZE, "_LOGIN_INFO is 30 bytes");
// The verdict at byte 6 is why a reply needs 7 bytes before LoginAccepted reads it.
constexpr size_t kAccepted = 6;
static_assert(kAccepted + 1 == LOGIN_REPLY_NEEDED, "the verdict is the last byte needed");
}  // namespace login

// Kind goes in the low nibble, the key flag in the high one; kind 1 with key 1 gives 0x11, and a
// kind of 0x12 is cut to 2.
BYTE TypeByte(BYTE kind, BYTE key) { return static_cast<BYTE>((kind & 0x0F) | ((key & 0x0F) << 4)); }

// Copies a text into a fixed field without terminator, zero padded.
void CopyField(char* field, size_t size, const char* text) {
  // Clearing first leaves the tail zero, and a null text gives an all-zero field; a text of size
  // characters or more fills the field with no terminator.
  std::memset(field, 0, size);
  if (text == nullptr) return;
  for (size_t i = 0; i < size && text[i] != '\0'; ++i) field[i] = text[i];
}

}  // namespace

// Each field is masked to its width, so values out of range wrap: year 2010 stores 10, 2064 stores
// 64 & 0x3F = 0 and reads back as 2000, and 1999 becomes 0xFFFFFFFF & 0x3F = 63, read back as
// 2063.
DWORD PackDateTime(const _PACKED_DATE_TIME& t) {
  return (static_cast<DWORD>(t.nYear - 2000) & 0x3F) | ((static_cast<DWORD>(t.nMonth) & 0x0F) << 6) |
         ((static_cast<DWORD>(t.nDay) & 0x1F) << 10) | ((static_cast<DWORD>(t.nHour) & 0x1F) << 15) |
         ((static_cast<DWORD>(t.nMinute) & 0x3F) << 20) | ((static_cast<DWORD>(t.nSecond) & 0x3F) << 26);
}

_PACKED_DATE_TIME UnpackDateTime(DWORD p) {
  _PACKED_DATE_TIME t;
  // Each field is masked to its width, so any 32-bit value unpacks without error, though a month
  // can come out as high as 15 or a day as 0.
  t.nYear = 2000 + static_cast<int>(p & 0x3F);
  t.nMonth = static_cast<int>((p >> 6) & 0x0F);
  t.nDay = static_cast<int>((p >> 10) & 0x1F);
  t.nHour = static_cast<int>((p >> 15) & 0x1F);
  t.nMinute = static_cast<int>((p >> 20) & 0x3F);
  t.nSecond = static_cast<int>((p >> 26) & 0x3F);
  return t;
}

// All 18 bytes are written, byte 17 included, so out needs FRAME_HEAD_SIZE bytes.
void EncodeFrameHead(const _FRAME_HEAD& h, BYTE* out) {
  out[frame::kType] = TypeByte(h.byKind, h.byKeyFrame);
  out[frame::kMotion] = h.byMotion;
  PutU32(out + frame::kTimeStamp, h.dwTimeStamp);
  PutU32(out + frame::kLength, h.dwLength);
  PutU32(out + frame::kDateTime, h.dwDateTime);
  PutU16(out + frame::kMs, h.wMilliSecond);
  out[frame::kStream] = h.byStreamId;
  out[frame::kReserved] = h.byReserved;
}

_FRAME_HEAD DecodeFrameHead(const BYTE* in) {
  _FRAME_HEAD h;
  // Byte 0 holds two fields: the low nibble is the kind, the high nibble the key-frame flag.
  h.byKind = in[frame::kType] & 0x0F;
  h.byKeyFrame = in[frame::kType] >> 4;
  h.byMotion = in[frame::kMotion];
  h.dwTimeStamp = GetU32(in + frame::kTimeStamp);
  h.dwLength = GetU32(in + frame::kLength);
  h.dwDateTime = GetU32(in + frame::kDateTime);
  h.wMilliSecond = GetU16(in + frame::kMs);
  h.byStreamId = in[frame::kStream];
  h.byReserved = in[frame::kReserved];
  return h;
}

void EncodeOldFrameHead(const _OLD_FRAME_HEAD& h, BYTE* out) {
  // Byte 1 and bytes 14-15 have no field, so clearing the whole head first is what sets them to
  // zero.
  std::memset(out, 0, OLD_FRAME_HEAD_SIZE);
  out[oldframe::kType] = TypeByte(h.byKind, h.byKeyFrame);
  PutU32(out + oldframe::kTimeStamp, h.dwTimeStamp);
  PutU16(out + oldframe::kLength, h.wLength);
  PutU32(out + oldframe::kDateTime, h.dwDateTime);
  PutU16(out + oldframe::kMs, h.wMilliSecond);
}

_OLD_FRAME_HEAD DecodeOldFrameHead(const BYTE* in) {
  _OLD_FRAME_HEAD h;
  h.byKind = in[oldframe::kType] & 0x0F;
  h.byKeyFrame = in[oldframe::kType] >> 4;
  h.dwTimeStamp = GetU32(in + oldframe::kTimeStamp);
  h.wLength = GetU16(in + oldframe::kLength);
  h.dwDateTime = GetU32(in + oldframe::kDateTime);
  h.wMilliSecond = GetU16(in + oldframe::kMs);
  return h;
}

// Any headSize other than FRAME_HEAD_SIZE is read as an old 16-byte head.
_FRAME_HEAD DecodeAnyFrameHead(const BYTE* in, size_t headSize) {
  if (headSize == FRAME_HEAD_SIZE) return DecodeFrameHead(in);
  _OLD_FRAME_HEAD o = DecodeOldFrameHead(in);
  // Value-initialising leaves motion, stream id and reserved at zero, since an old head has none
  // of them.
  _FRAME_HEAD h{};
  h.byKind = o.byKind;
  h.byKeyFrame = o.byKeyFrame;
  h.dwTimeStamp = o.dwTimeStamp;
  h.dwLength = o.wLength;
  h.dwDateTime = o.dwDateTime;
  h.wMilliSecond = o.wMilliSecond;
  return h;
}

// An old head stores only the low 16 bits of the length: 70000 is written as 70000 - 65536 = 4464.
void EncodeAnyFrameHead(const _FRAME_HEAD& h, size_t headSize, BYTE* out) {
  if (headSize == FRAME_HEAD_SIZE) return EncodeFrameHead(h, out);
  _OLD_FRAME_HEAD o{h.byKind, h.byKeyFrame, h.dwTimeStamp, static_cast<WORD>(h.dwLength), h.dwDateTime,
                    h.wMilliSecond};
  EncodeOldFrameHead(o, out);
}

// Camera 70000 gives wCameraId 4464 and dwCameraId 70000; byZero and wReserved stay zero from the
// value-initialisation.
_STREAM_REQUEST MakeDvrStreamRequest(int cameraId, int streamId) {
  _STREAM_REQUEST r{};
  r.wKind = MSG_KIND_STREAM_REQUEST;
  r.wCameraId = static_cast<WORD>(cameraId);
  r.dwCameraId = static_cast<DWORD>(cameraId);
  r.byStreamId = static_cast<BYTE>(streamId);
  return r;
}

// Only the 16-bit id is set; dwCameraId and byStreamId stay zero.
_STREAM_REQUEST MakeCamStreamRequest(int cameraId) {
  _STREAM_REQUEST r{};
  r.wKind = MSG_KIND_STREAM_REQUEST;
  r.wCameraId = static_cast<WORD>(cameraId);
  return r;
}

void EncodeStreamRequest(const _STREAM_REQUEST& r, BYTE* out) {
  PutU16(out + request::kKind, r.wKind);
  PutU16(out + request::kCamera16, r.wCameraId);
  PutU32(out + request::kCamera32, r.dwCameraId);
  out[request::kStream] = r.byStreamId;
  out[request::kZero] = r.byZero;
  PutU16(out + request::kReserved, r.wReserved);
}

_STREAM_REQUEST DecodeStreamRequest(const BYTE* in) {
  _STREAM_REQUEST r;
  r.wKind = GetU16(in + request::kKind);
  r.wCameraId = GetU16(in + request::kCamera16);
  r.dwCameraId = GetU32(in + request::kCamera32);
  r.byStreamId = in[request::kStream];
  r.byZero = in[request::kZero];
  r.wReserved = GetU16(in + request::kReserved);
  return r;
}

// Only bytes 3 to 31 are read, so the caller must supply at least that much of the reply.
_STREAM_REPLY_INFO DecodeStreamReply(const BYTE* in) {
  _STREAM_REPLY_INFO r;
  r.byVersion = in[reply::kVersion];
  r.wWidth[0] = GetU16(in + reply::kWidth);
  r.wWidth[1] = GetU16(in + reply::kSubWidth);
  r.wHeight[0] = GetU16(in + reply::kHeight);
  r.wHeight[1] = GetU16(in + reply::kSubHeight);
  r.byCodecType = in[reply::kCodec];
  r.byDeviceType = in[reply::kDevice];
  r.dwMarkId = GetU32(in + reply::kMark);
  return r;
}

// Each range is inclusive; types 30 to 60, 160 and anything above 169 count as single-stream.
bool IsDualStreamDevice(BYTE t) { return (t >= 16 && t <= 29) || (t >= 61 && t <= 159) || (t >= 161 && t <= 169); }

// With main 704 by 576 and sub 352 by 288, device type 20 keeps both sizes, while type 30 reports
// 704 by 576 in both entries.
void StreamSizesOf(const _STREAM_REPLY_INFO& info, DWORD width[2], DWORD height[2]) {
  bool dual = IsDualStreamDevice(info.byDeviceType);
  width[0] = info.wWidth[0];
  height[0] = info.wHeight[0];
  width[1] = dual ? info.wWidth[1] : info.wWidth[0];
  height[1] = dual ? info.wHeight[1] : info.wHeight[0];
}

// The length field always carries STREAM_SWITCH_SIZE, the reserved byte zero.
_STREAM_SWITCH MakeStreamSwitch(int streamId) {
  return _STREAM_SWITCH{MSG_KIND_STREAM_SWITCH, 0, static_cast<WORD>(streamId), static_cast<WORD>(STREAM_SWITCH_SIZE)};
}

void EncodeStreamSwitch(const _STREAM_SWITCH& s, BYTE* out) {
  out[streamswitch::kKind] = s.byKind;
  out[streamswitch::kReserved] = s.byReserved;
  PutU16(out + streamswitch::kStream, s.wStreamId);
  PutU16(out + streamswitch::kLength, s.wLength);
}

_STREAM_SWITCH DecodeStreamSwitch(const BYTE* in) {
  return _STREAM_SWITCH{in[streamswitch::kKind], in[streamswitch::kReserved], GetU16(in + streamswitch::kStream),
                        GetU16(in + streamswitch::kLength)};
}

// The 32-bit field carries the id plus 3 (camera 5 gives 8); dwZero stays zero from the
// value-initialisation.
_FILE_REQUEST MakeFileRequest(int cameraId, const char* path) {
  _FILE_REQUEST r{};
  r.wKind = MSG_KIND_FILE_REQUEST;
  r.wCameraId = static_cast<WORD>(cameraId);
  r.dwCameraIdPlus3 = static_cast<DWORD>(cameraId) + 3u;
  CopyField(r.szPath, sizeof r.szPath, path);
  return r;
}

void EncodeFileRequest(const _FILE_REQUEST& r, BYTE* out) {
  PutU16(out + filereq::kKind, r.wKind);
  PutU16(out + filereq::kCamera16, r.wCameraId);
  PutU32(out + filereq::kCamera32, r.dwCameraIdPlus3);
  PutU32(out + filereq::kZero, r.dwZero);
  std::memcpy(out + filereq::kPath, r.szPath, FILE_REQUEST_PATH_SIZE);
}

_FILE_REQUEST DecodeFileRequest(const BYTE* in) {
  _FILE_REQUEST r;
  r.wKind = GetU16(in + filereq::kKind);
  r.wCameraId = GetU16(in + filereq::kCamera16);
  r.dwCameraIdPlus3 = GetU32(in + filereq::kCamera32);
  r.dwZero = GetU32(in + filereq::kZero);
  std::memcpy(r.szPath, in + filereq::kPath, FILE_REQUEST_PATH_SIZE);
  return r;
}

// The length field is always LOGIN_INFO_SIZE; dwZero stays zero.
_LOGIN_INFO MakeLoginInfo(const char* user, const char* password) {
  _LOGIN_INFO l{};
  l.wLength = static_cast<WORD>(LOGIN_INFO_SIZE);
  CopyField(l.szUser, sizeof l.szUser, user);
  CopyField(l.szPassword, sizeof l.szPassword, password);
  return l;
}

void EncodeLoginInfo(const _LOGIN_INFO& l, BYTE* out) {
  PutU32(out + login::kZero, l.dwZero);
  PutU16(out + login::kLength, l.wLength);
  std::memcpy(out + login::kUser, l.szUser, LOGIN_USER_SIZE);
  std::memcpy(out + login::kPassword, l.szPassword, LOGIN_PASSWORD_SIZE);
}

_LOGIN_INFO DecodeLoginInfo(const BYTE* in) {
  _LOGIN_INFO l;
  l.dwZero = GetU32(in + login::kZero);
  l.wLength = GetU16(in + login::kLength);
  std::memcpy(l.szUser, in + login::kUser, LOGIN_USER_SIZE);
  std::memcpy(l.szPassword, in + login::kPassword, LOGIN_PASSWORD_SIZE);
  return l;
}

// A null reply, one of 6 bytes, or one whose byte 6 holds 2 are all refusals; only the value 1 is
// accepted.
bool LoginAccepted(const BYTE* reply, size_t length) {
  return reply != nullptr && length >= LOGIN_REPLY_NEEDED && reply[login::kAccepted] == 1;
}
