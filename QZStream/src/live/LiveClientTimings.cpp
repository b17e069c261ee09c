// The network clients' timings that tests may shorten.
#include "live/LiveClientTimings.h"

#include <atomic>

namespace {

// Atomic, so a test can change a timing while the client threads read it; each timing starts at
// its header constant.
std::atomic<DWORD> g_reconnectWaitMs{DVR_RECONNECT_WAIT_MS};
std::atomic<DWORD> g_streamIoTimeoutMs{STREAM_IO_TIMEOUT_MS};

}  // namespace

DWORD ReconnectWaitMs() { return g_reconnectWaitMs.load(); }
// The exchange hands back the old pause, so a test can restore it afterwards.
DWORD SetReconnectWaitMs(DWORD ms) { return g_reconnectWaitMs.exchange(ms); }
DWORD StreamIoTimeoutMs() { return g_streamIoTimeoutMs.load(); }
DWORD SetStreamIoTimeoutMs(DWORD ms) { return g_streamIoTimeoutMs.exchange(ms); }

