// The window messages through which the library reports to the host's
// message window. A message is sent only when the client (or writer) has a
// message window.
#pragma once

#include "core/compat.h"

// SendMessageW; wParam points to a _RECORD_FILE_INFO valid only during the
// call; lParam 0. A recording file was closed.
constexpr UINT MSG_RECORD_FILE_CLOSED = 1328;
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
