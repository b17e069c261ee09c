// The records that travel between the stream clients and DVR servers or
// network cameras: the frame heads that precede every frame record, the
// packed date and time inside them, and the request, reply and switch
// messages of the DVR and camera protocols.
//
// Every record is little-endian with fixed offsets. Encode writes exactly
// k..Size bytes; Decode reads exactly that many and never looks further.
// Callers check that the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "StreamRecords.h"  // STREAM_REPLY_SIZE
#include "core/compat.h"

namespace wire {

inline WORD GetU16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD GetU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
inline void PutU16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void PutU32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

}  // namespace wire

// ---- Frame records --------------------------------------------------------

// Frame kinds in the low nibble of byte 0; every nonzero kind is audio to the
// decode loops.
constexpr BYTE FRAME_KIND_VIDEO = 0;
constexpr BYTE FRAME_KIND_AUDIO = 1;

// Date and time as the frame heads pack it into 32 bits.
struct _PACKED_DATE_TIME {
  int nYear;    // 2000 .. 2063
  int nMonth;   // 1 .. 12 (4 bits)
  int nDay;     // 1 .. 31
  int nHour;    // 0 .. 23
  int nMinute;  // 0 .. 59
  int nSecond;  // 0 .. 59
};

// Bits 0-5 year - 2000, 6-9 month, 10-14 day, 15-19 hour, 20-25 minute,
// 26-31 second. Fields are masked to their widths.
DWORD PackDateTime(const _PACKED_DATE_TIME& t);
_PACKED_DATE_TIME UnpackDateTime(DWORD packed);

// The 18-byte head of every frame record (DVRs from version byte 104 on,
// cameras, recording files).
struct _FRAME_HEAD {
  BYTE byKind;         // byte 0 bits 0-3: FRAME_KIND_*
  BYTE byKeyFrame;     // byte 0 bits 4-7: 1 for a key frame
  BYTE byMotion;       // byte 1: the camera saw motion in this picture
  DWORD dwTimeStamp;   // bytes 2-5: ms of the sender's clock
  DWORD dwLength;      // bytes 6-9: payload bytes behind the head
  DWORD dwDateTime;    // bytes 10-13: packed date and time
  WORD wMilliSecond;   // bytes 14-15
  BYTE byStreamId;     // byte 16 bits 0-1: _STREAM_ID_ of the picture
  BYTE byReserved;     // byte 17
};
constexpr size_t FRAME_HEAD_SIZE = 18;

void EncodeFrameHead(const _FRAME_HEAD& head, BYTE* out);
_FRAME_HEAD DecodeFrameHead(const BYTE* in);

// The 16-byte head sent by DVRs whose version byte is below 104; its records
// always belong to stream 0 and have no motion flag.
struct _OLD_FRAME_HEAD {
  BYTE byKind;        // byte 0 bits 0-3
  BYTE byKeyFrame;    // byte 0 bits 4-7
  DWORD dwTimeStamp;  // bytes 2-5
  WORD wLength;       // bytes 6-7
  DWORD dwDateTime;   // bytes 8-11
  WORD wMilliSecond;  // bytes 12-13
};
constexpr size_t OLD_FRAME_HEAD_SIZE = 16;

void EncodeOldFrameHead(const _OLD_FRAME_HEAD& head, BYTE* out);
_OLD_FRAME_HEAD DecodeOldFrameHead(const BYTE* in);

// The version byte ('h') from which DVR streams and recording files carry
// 18-byte frame heads; below it the heads are 16 bytes.
constexpr BYTE FRAME_HEAD_VERSION = 104;

// Head size of a DVR stream with this version byte.
inline size_t FrameHeadSizeForVersion(BYTE version) {
  return version < FRAME_HEAD_VERSION ? OLD_FRAME_HEAD_SIZE : FRAME_HEAD_SIZE;
}

// Reads a head of either size as a _FRAME_HEAD (old heads: motion 0,
// stream 0). `headSize` is FRAME_HEAD_SIZE or OLD_FRAME_HEAD_SIZE.
_FRAME_HEAD DecodeAnyFrameHead(const BYTE* in, size_t headSize);
// Writes `head` in the form of `headSize`; an old head keeps the low 16 bits
// of the length.
void EncodeAnyFrameHead(const _FRAME_HEAD& head, size_t headSize, BYTE* out);

// ---- DVR stream protocol --------------------------------------------------

// First u16 of each client message.
constexpr WORD MSG_KIND_STREAM_REQUEST = 0;
constexpr WORD MSG_KIND_FILE_REQUEST = 3;
constexpr BYTE MSG_KIND_STREAM_SWITCH = 11;

// The 12-byte stream request. A DVR client sends {0, camera, camera, stream};
// a camera client sends the same frame as {0, camera, 0, 0}.
struct _STREAM_REQUEST {
  WORD wKind;          // bytes 0-1: 0
  WORD wCameraId;      // bytes 2-3: low 16 bits of the camera id
  DWORD dwCameraId;    // bytes 4-7
  BYTE byStreamId;     // byte 8: 0 main, 1 sub
  BYTE byZero;         // byte 9
  WORD wReserved;      // bytes 10-11
};
constexpr size_t STREAM_REQUEST_SIZE = 12;

_STREAM_REQUEST MakeDvrStreamRequest(int cameraId, int streamId);
_STREAM_REQUEST MakeCamStreamRequest(int cameraId);
void EncodeStreamRequest(const _STREAM_REQUEST& req, BYTE* out);
_STREAM_REQUEST DecodeStreamRequest(const BYTE* in);

// The fields the clients take from the 16,032-byte stream reply (the
// recording-file head's layout).
struct _STREAM_REPLY_INFO {
  BYTE byVersion;       // byte 3
  WORD wWidth[2];       // bytes 8 (main), 10 (sub)
  WORD wHeight[2];      // bytes 12 (main), 14 (sub)
  BYTE byCodecType;     // byte 26: qz_codec_id
  BYTE byDeviceType;    // byte 27
  DWORD dwMarkId;       // bytes 28-31
};
// Reads the fields as they stand (no size rule applied).
_STREAM_REPLY_INFO DecodeStreamReply(const BYTE* reply);
// Device types 16-29, 61-159 and 161-169 have a main and a sub stream.
bool IsDualStreamDevice(BYTE deviceType);
// The size tables by the device-type rule: separate main and sub sizes for a
// dual-stream device, the main size in both entries otherwise.
void StreamSizesOf(const _STREAM_REPLY_INFO& info, DWORD width[2], DWORD height[2]);

// The 6-byte request to switch between main and sub stream.
struct _STREAM_SWITCH {
  BYTE byKind;       // byte 0: 11
  BYTE byReserved;   // byte 1
  WORD wStreamId;    // bytes 2-3: wanted stream
  WORD wLength;      // bytes 4-5: 6
};
constexpr size_t STREAM_SWITCH_SIZE = 6;

_STREAM_SWITCH MakeStreamSwitch(int streamId);
void EncodeStreamSwitch(const _STREAM_SWITCH& sw, BYTE* out);
_STREAM_SWITCH DecodeStreamSwitch(const BYTE* in);

// The 76-byte request for a recording file stored on a DVR.
constexpr size_t FILE_REQUEST_PATH_SIZE = 64;
struct _FILE_REQUEST {
  WORD wKind;                             // bytes 0-1: 3
  WORD wCameraId;                         // bytes 2-3
  DWORD dwCameraIdPlus3;                  // bytes 4-7: camera id + 3
  DWORD dwZero;                           // bytes 8-11
  char szPath[FILE_REQUEST_PATH_SIZE];    // bytes 12-75: zero after the text
};
constexpr size_t FILE_REQUEST_SIZE = 76;

// `path` may be null (empty); only its first 64 bytes travel.
_FILE_REQUEST MakeFileRequest(int cameraId, const char* path);
void EncodeFileRequest(const _FILE_REQUEST& req, BYTE* out);
_FILE_REQUEST DecodeFileRequest(const BYTE* in);

// ---- Network camera protocol ----------------------------------------------

constexpr size_t LOGIN_USER_SIZE = 16;
constexpr size_t LOGIN_PASSWORD_SIZE = 8;

// The 30-byte login message.
struct _LOGIN_INFO {
  DWORD dwZero;                          // bytes 0-3
  WORD wLength;                          // bytes 4-5: 30
  char szUser[LOGIN_USER_SIZE];          // bytes 6-21, no terminator, zero padded
  char szPassword[LOGIN_PASSWORD_SIZE];  // bytes 22-29, the same
};
constexpr size_t LOGIN_INFO_SIZE = 30;

// Null texts count as empty; longer texts are cut.
_LOGIN_INFO MakeLoginInfo(const char* user, const char* password);
void EncodeLoginInfo(const _LOGIN_INFO& info, BYTE* out);
_LOGIN_INFO DecodeLoginInfo(const BYTE* in);

// The login reply: up to 256 bytes; accepted exactly when byte 6 is 1, so a
// reply of fewer than 7 bytes is a refusal.
constexpr size_t LOGIN_REPLY_MAX = 256;
constexpr size_t LOGIN_REPLY_NEEDED = 7;
bool LoginAccepted(const BYTE* reply, size_t length);
