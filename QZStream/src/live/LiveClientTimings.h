// The timings of the network clients' life, and what tests may shorten.
#pragma once

#include "core/compat.h"

// How long Stop waits for both worker threads to say they are done.
constexpr DWORD DVR_STOP_WAIT_MS = 200;
constexpr DWORD QZCAM_STOP_WAIT_MS = 2000;
// Send and receive time-outs of a stream connection.
constexpr DWORD STREAM_IO_TIMEOUT_MS = 8000;
// Pause before a DVR client reconnects after a lost connection.
constexpr DWORD DVR_RECONNECT_WAIT_MS = 5000;

// The reconnect pause in force (DVR_RECONNECT_WAIT_MS unless changed).
DWORD ReconnectWaitMs();
// For tests: another pause; returns the previous one.
DWORD SetReconnectWaitMs(DWORD ms);
