// The small records and enumerations that the client classes and the host
// share.
#pragma once

#include <cstddef>

#include "core/compat.h"

// Which stream of a channel a client shows; indexes the two-entry size tables
// of a client.
enum _STREAM_ID_ {
  MAIN_STREAM = 0,
  SUB_STREAM = 1,
};

// The codec type of a stream (byte 26 of the stream reply and of a recording
// file's head): 0 MPEG-4 part 2 video with G.711 audio, any other value
// H.264 video with Hi3511 voice audio.
enum qz_codec_id : int {
  QZ_CODEC_MPEG4 = 0,
  QZ_CODEC_H264 = 1,
};

// What `GetClientType` reports.
enum _SERVER_TYPE {
  DVR_SERVER = 0,    // a DVR live stream
  QZCAM_SERVER = 1,  // a network-camera stream, and a DVR remote-file stream
};

// Owned by the stream client: {0, 1, time of the last start or stop in seconds
// since 1970}.
struct _STREAM_CLIENT_INFO {
  DWORD dwWord0;
  DWORD dwWord1;
  DWORD dwTime;
};
static_assert(sizeof(_STREAM_CLIENT_INFO) == 12, "three 32-bit words");

// One viewing right of a user, 56 bytes.
struct _RIGHT_ENTRY {
  BYTE byKind;       // RIGHT_ENTRY_DVR or RIGHT_ENTRY_QZCAM; other kinds are the host's
  char szHost[51];   // the server's host text, NUL-terminated
  DWORD dwValue;     // DVR: mask of the cameras that may be viewed (bit n = camera n mod 32);
                     // camera: 1 = may be viewed
};
static_assert(sizeof(_RIGHT_ENTRY) == 56, "right entry is 56 bytes");
static_assert(offsetof(_RIGHT_ENTRY, dwValue) == 52, "value at byte 52");

constexpr BYTE RIGHT_ENTRY_DVR = 2;
constexpr BYTE RIGHT_ENTRY_QZCAM = 80;  // 'P'

// The logged-in user's viewing rights, made and owned by the host: 24 32-bit
// words and a pointer to the right entries. The library reads word 17 (0 = the
// user may see everything), word 19 (number of entries, signed) and the
// pointer; the other words are the host's and are carried unread.
struct _USERINFO {
  DWORD dwWords[24];
  _RIGHT_ENTRY* pRightEntries;
};
static_assert(offsetof(_USERINFO, pRightEntries) == 96, "entry pointer follows the 24 words");

constexpr int USERINFO_RESTRICTED_WORD = 17;
constexpr int USERINFO_ENTRY_COUNT_WORD = 19;

// Bytes of the reply that a DVR or camera sends to a stream or file request
// (laid out as a recording-file head).
constexpr int STREAM_REPLY_SIZE = 16032;
// A socket value that names no socket.
constexpr unsigned int INVALID_SOCKET = 0xFFFFFFFFu;
