// The motion check's microsecond clock.
#include "live/MicrosecondTime.h"

#include <mutex>

#include "core/clock.h"

namespace {

// One process-wide base pairs the wall time in microseconds with the monotonic counter read under
// the same lock, tied to the clock it came from.
struct MicrosecondBase {
  std::mutex mu;
  core::Clock* owner = nullptr;  // the clock the base was taken from; null: none yet
  uint64_t wallUs = 0;
  uint64_t counterUs = 0;
};

MicrosecondBase& Base() {
  static MicrosecondBase base;
  return base;
}

}  // namespace

void ResetMicrosecondTimeBase() {
  MicrosecondBase& b = Base();
  std::lock_guard<std::mutex> lock(b.mu);
  b.owner = nullptr;
}

_MICRO_TIME GetMicrosecondTime() {
  MicrosecondBase& b = Base();
  core::Clock& clock = core::GetClock();
  uint64_t now;
  {
    std::lock_guard<std::mutex> lock(b.mu);
    const uint64_t counter = clock.MonotonicUs();
    // A different installed clock, or a reset that cleared owner, takes a fresh base.
    if (b.owner != &clock) {
      b.owner = &clock;
      b.wallUs = static_cast<uint64_t>(clock.UnixMs()) * 1000;
      b.counterUs = counter;
    }
    // Example: wallUs 1,000,000,000 and counterUs 500; a counter of 2,500 gives 1,000,002,000,
    // returned as 1000 seconds and 2000 microseconds.
    now = b.wallUs + (counter - b.counterUs);
  }
  return _MICRO_TIME{static_cast<DWORD>(now / 1000000), static_cast<DWORD>(now % 1000000)};
}
