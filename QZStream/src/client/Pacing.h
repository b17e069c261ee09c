// The pacing of the DVR live decode loop and of playback: the sleep before
// each picture, from the time stamps, the play rate, the wave-output queue
// and (live) the fill of the frame ring. All arithmetic is 32-bit unsigned with
// truncating divisions, as the time stamps wrap.
#pragma once

#include "core/compat.h"

// The interval between two pictures: (t - last) / rate, taken when it reads
// as 1..200 ms (signed), else 40 ms. A rate below 1 counts as 1.
DWORD PacingInterval(DWORD lastTimeStamp, DWORD timeStamp, int playRate);
// The same, taken when it reads as 1..maxMs.
DWORD PacingIntervalUpTo(DWORD lastTimeStamp, DWORD timeStamp, int playRate, LONG maxMs);
// The camera's sleep after a picture: `interval` less the `elapsed` ms since
// the previous picture ended, with `waiting` records left in the ring: below
// 2 when the interval exceeds elapsed + 5, from 2 to 5 (one ms less) when it
// exceeds elapsed + 10, else none. Unsigned comparisons.
DWORD CamPacingSleep(DWORD interval, DWORD elapsed, LONG waiting);
// The same for a recording's stored time stamps: taken when it reads as
// 0..400 ms (signed), else 40 ms.
DWORD PlaybackPacingInterval(DWORD lastTimeStamp, DWORD timeStamp, int playRate);
// With audio playing for this screen: fewer than 5 buffers queued at the
// device at play rate 1 shorten the interval by 20 ms (above 20) or
// lengthen it by a third; otherwise it stands.
DWORD AudioCorrectedInterval(DWORD interval, int queuedBuffers, int playRate);
// The same for a recording's pictures, shortened from 20 ms on.
DWORD PlaybackAudioCorrectedInterval(DWORD interval, int queuedBuffers, int playRate);
// The sleep for `interval` with `waiting` records in a ring of `slots`:
// more than half full takes half off, more than a third a third, more than
// a quarter 5 ms, else 2 ms; nothing is taken that the interval lacks.
DWORD FillCorrectedSleep(DWORD interval, int slots, LONG waiting);
