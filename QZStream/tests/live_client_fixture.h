// What the live client tests share: waiting on a condition, the CIF H.264
// fixture as DVR records, a simulated DVR that serves it, and one display on
// the memory presenter for every client.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "VideoRender.h"
#include "dvrsim/records.h"
#include "dvrsim/server.h"
#include "h264_fixture.h"
#include "live/LiveClientTimings.h"
#include "video_render_fixture.h"

namespace livetest {

using Clock = std::chrono::steady_clock;

inline long MsSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Waits for `pred` with a deadline generous for a loaded machine: a wait
// ends as soon as the event comes.
template <class Pred>
bool WaitFor(Pred pred, int ms = 30000) {
  for (auto t = Clock::now(); MsSince(t) < ms; std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
    if (pred()) return true;
  }
  return pred();
}

inline const H264Stream& Fixture() {
  static const H264Stream s = LoadH264Stream("cif_baseline", 352, 288);
  return s;
}

inline dvrsim::Records FixtureRecords(size_t audioLength = 6 * 168) {
  dvrsim::MediaOptions o;
  o.audioLength = audioLength;
  std::vector<BYTE> bytes;
  for (const auto& u : Fixture().units) bytes.insert(bytes.end(), u.begin(), u.end());
  return dvrsim::SplitH264(bytes, o);
}

inline dvrsim::ServerConfig CifServer(BYTE deviceType = 16) {
  dvrsim::ServerConfig c;
  c.reply.width[0] = c.reply.width[1] = 352;
  c.reply.height[0] = c.reply.height[1] = 288;
  c.reply.deviceType = deviceType;
  c.reply.codecType = 1;
  c.streams[0] = FixtureRecords();
  return c;
}

// The reconnect pause and the stream time-out for the scope.
class Timings {
 public:
  Timings(DWORD reconnectMs, DWORD ioMs)
      : reconnect_(SetReconnectWaitMs(reconnectMs)), io_(SetStreamIoTimeoutMs(ioMs)) {}
  ~Timings() {
    SetReconnectWaitMs(reconnect_);
    SetStreamIoTimeoutMs(io_);
  }
  Timings(const Timings&) = delete;
  Timings& operator=(const Timings&) = delete;

 private:
  DWORD reconnect_, io_;
};

// One display for every client of these tests, on the memory presenter.
inline CVideoRender* Render() {
  static vrtest::Screen screen(704, 576, 64);
  return screen.render.get();
}

}  // namespace livetest
