/*
 * Turns timestamp gaps into frame intervals and trims them when audio runs short or the frame ring
 * fills, so playback keeps pace.
 */
#include "live/Pacing.h"

namespace {
constexpr DWORD DEFAULT_INTERVAL_MS = 40;
constexpr LONG MAX_INTERVAL_MS = 200;
}  // namespace

DWORD PacingInterval(DWORD lastTimeStamp, DWORD timeStamp, int playRate) {
  const DWORD rate = playRate < 1 ? 1u : static_cast<DWORD>(playRate);
  // Example: stamps 1000 then 1080 at rate 2 give 40 ms; a stamp behind the last wraps and falls
  // back to 40.
  const DWORD d = (timeStamp - lastTimeStamp) / rate;
  const LONG signedD = static_cast<LONG>(d);
  return (signedD >= 1 && signedD <= MAX_INTERVAL_MS) ? d : DEFAULT_INTERVAL_MS;
}

DWORD AudioCorrectedInterval(DWORD interval, int queuedBuffers, int playRate) {
  if (queuedBuffers < 5 && playRate == 1) return interval > 20 ? interval - 20 : interval + interval / 3;
  return interval;
}

DWORD FillCorrectedSleep(DWORD interval, int slots, LONG waiting) {
  DWORD a;
  // Example: with 8 slots and 5 records waiting, half the interval is cut.
  if (waiting > slots / 2) {
    a = interval / 2;
  } else if (waiting > slots / 3) {
    a = interval / 3;
  } else if (waiting > slots / 4) {
    a = 5;
  } else {
    a = 2;
  }
  return interval >= a ? interval - a : interval;
}
