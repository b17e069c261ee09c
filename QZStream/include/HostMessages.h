// The window messages through which the library reports to the host's
// message window. A message is sent only when the client (or writer) has a
// message window.
#pragma once

#include <cstddef>

#include "core/compat.h"

// SendMessageW; wParam points to a _RECORD_FILE_INFO valid only during the
// call; lParam 0. A recording file was closed (its final head is on the disk).
constexpr UINT MSG_RECORD_FILE_CLOSED = 1328;

// What MSG_RECORD_FILE_CLOSED tells about the closed file, 316 bytes.
struct _RECORD_FILE_INFO {
  BYTE byWriterKind;      // RECORD_WRITER_DVR or RECORD_WRITER_QZCAM
  char szServer[48];      // the server text of the recording, zero padded
  char szFilePath[260];   // full path of the closed file, zero padded
  BYTE byReserved[3];     // zero
  int nCameraId;          // the recorded camera
};
static_assert(sizeof(_RECORD_FILE_INFO) == 316, "_RECORD_FILE_INFO is 316 bytes");
static_assert(offsetof(_RECORD_FILE_INFO, szServer) == 1 && offsetof(_RECORD_FILE_INFO, szFilePath) == 49 &&
                  offsetof(_RECORD_FILE_INFO, nCameraId) == 312,
              "_RECORD_FILE_INFO field offsets");

constexpr BYTE RECORD_WRITER_QZCAM = 1;  // CWriteQZCamFile
constexpr BYTE RECORD_WRITER_DVR = 2;    // CWriteDVRFile
// PostMessageW; wParam 0, lParam the screen id. A playback client reached the
// end of its file, or its play thread failed.
constexpr UINT MSG_PLAYBACK_END = 1625;
// SendMessageW; wParam 0, lParam the screen id. A camera stream was lost, or a
// DVR stream was lost while the client was not playing.
constexpr UINT MSG_SERVER_LOST = 1724;
// PostMessageW; wParam 0, lParam the screen id. The host called
// CMp4FileStreamClient::ServerClosed.
constexpr UINT MSG_REMOTE_FILE_END = 1725;
// PostMessageW; wParam 0, lParam the screen id. A receive or decode thread of
// a stream client failed and ended.
constexpr UINT MSG_THREAD_FAILED = 1726;
