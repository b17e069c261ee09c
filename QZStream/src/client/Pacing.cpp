/*
 * Derives the sleep before each picture from the difference of two time stamps divided by the play
 * rate, then adjusts it for the wave-output queue, the camera's elapsed time or the ring fill.
 * Every step is unsigned 32-bit arithmetic.
 */
#include "client/Pacing.h"

namespace {
constexpr DWORD DEFAULT_INTERVAL_MS = 40;

// (t - last) / rate when it reads as min..max (signed), else the default.
DWORD IntervalWithin(DWORD lastTimeStamp, DWORD timeStamp, int playRate, LONG minMs, LONG maxMs) {
  const DWORD rate = playRate < 1 ? 1u : static_cast<DWORD>(playRate);
  // Stamps that went backwards wrap to a huge value that reads negative: last 1000 and t 990 give
  // -10 and so 40 ms, while last 1000 and t 1080 at rate 2 give 40.
  const DWORD d = (timeStamp - lastTimeStamp) / rate;
  const LONG signedD = static_cast<LONG>(d);
  return (signedD >= minMs && signedD <= maxMs) ? d : DEFAULT_INTERVAL_MS;
}

// Fewer than 5 buffers queued at rate 1: an interval of `shortenedFrom` ms
// or more loses 20 ms, a shorter one gains a third of itself.
DWORD CorrectedFrom(DWORD interval, int queuedBuffers, int playRate, DWORD shortenedFrom) {
  if (queuedBuffers >= 5 || playRate != 1) return interval;
  // At rate 1 with 3 buffers queued, 40 becomes 20 and 15 becomes 20; an interval of 20 becomes 26
  // live but 0 in playback.
  return interval >= shortenedFrom ? interval - 20 : interval + interval / 3;
}

}  // namespace

DWORD PacingIntervalUpTo(DWORD lastTimeStamp, DWORD timeStamp, int playRate, LONG maxMs) {
  return IntervalWithin(lastTimeStamp, timeStamp, playRate, 1, maxMs);
}

DWORD PacingInterval(DWORD lastTimeStamp, DWORD timeStamp, int playRate) {
  return IntervalWithin(lastTimeStamp, timeStamp, playRate, 1, 200);
}

DWORD CamPacingSleep(DWORD interval, DWORD elapsed, LONG waiting) {
  // Interval 40 and elapsed 30: with 1 record waiting the sleep is 10; with 3 waiting, 40 is not
  // above 40, so there is no sleep.
  if (waiting < 2) return interval > elapsed + 5 ? interval - elapsed : 0;
  if (waiting < 6) return interval > elapsed + 10 ? interval - elapsed - 1 : 0;
  return 0;
}

DWORD PlaybackPacingInterval(DWORD lastTimeStamp, DWORD timeStamp, int playRate) {
  return IntervalWithin(lastTimeStamp, timeStamp, playRate, 0, 400);
}

DWORD AudioCorrectedInterval(DWORD interval, int queuedBuffers, int playRate) {
  return CorrectedFrom(interval, queuedBuffers, playRate, 21);
}

DWORD PlaybackAudioCorrectedInterval(DWORD interval, int queuedBuffers, int playRate) {
  return CorrectedFrom(interval, queuedBuffers, playRate, 20);
}

DWORD FillCorrectedSleep(DWORD interval, int slots, LONG waiting) {
  DWORD a;
  if (waiting > slots / 2) {
    a = interval / 2;
  } else if (waiting > slots / 3) {
    a = interval / 3;
  } else if (waiting > slots / 4) {
    a = 5;
  } else {
    a = 2;
  }
  // Slots 100 and interval 40: 60 waiting gives 20 and 30 waiting gives 35, while an interval of 3
  // with 5 to take stays 3.
  return interval >= a ? interval - a : interval;
}
