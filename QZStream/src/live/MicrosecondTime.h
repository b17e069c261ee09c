// The wall-clock time in microseconds that motion recording compares: a UTC
// base taken once from the installed clock, then the clock's monotonic
// counter from there on, so that a change of the system time does not move
// it. A new clock installed (a test's) takes a new base.
#pragma once

#include "QZCamStreamClient.h"

// Now, as whole seconds and microseconds since 1970 UTC. Thread-safe.
_MICRO_TIME GetMicrosecondTime();
// For tests that install clocks one after another: the next call takes a
// new base.
void ResetMicrosecondTimeBase();
