// The clock backend: output buffers play back to back at the format's
// real-time rate and their bytes are kept; input buffers fill with silence
// at the same rate.
#include <cstring>

#include "wave/device.h"

namespace wave {
namespace detail {
namespace {

class ClockEngine : public Engine {
 public:
  explicit ClockEngine(bool input) : input_(input) {}

  void OnQueuedLocked(Device& d, WAVEHDR* header) override {
    if (d.queue.size() == 1) StartHeadLocked(d, SteadyClock::now());
  }

  void OnStartLocked(Device& d) override {
    if (!d.queue.empty()) StartHeadLocked(d, SteadyClock::now());
  }

  TimePoint StepLocked(Device& d, TimePoint now) override {
    if (input_ && !d.started) return TimePoint::max();
    while (!d.queue.empty() && now >= headEnd_) {
      WAVEHDR* header = d.queue.front();
      if (input_) {
        std::memset(header->lpData, d.format.wBitsPerSample == 8 ? 0x80 : 0, header->dwBufferLength);
        header->dwBytesRecorded = header->dwBufferLength;
      } else {
        played_.insert(played_.end(), header->lpData, header->lpData + header->dwBufferLength);
      }
      d.CompleteOldestLocked();
      // The next buffer starts where this one ended.
      if (!d.queue.empty()) headEnd_ += std::chrono::microseconds(d.DurationUs(d.queue.front()->dwBufferLength));
    }
    return d.queue.empty() ? TimePoint::max() : headEnd_;
  }

  std::vector<uint8_t> PlayedLocked() const override { return played_; }

 private:
  void StartHeadLocked(Device& d, TimePoint now) {
    headEnd_ = now + std::chrono::microseconds(d.DurationUs(d.queue.front()->dwBufferLength));
    d.cv.notify_all();
  }

  const bool input_;
  TimePoint headEnd_{};          // when the oldest queued buffer is finished
  std::vector<uint8_t> played_;  // output bytes played, in order
};




// The manual backend: buffers move only when a test completes them.
class ManualEngine : public Engine {};

}  // namespace

std::unique_ptr<Engine> MakeClockEngine(bool input) { return std::make_unique<ClockEngine>(input); }
std::unique_ptr<Engine> MakeManualEngine() { return std::make_unique<ManualEngine>(); }

}  // namespace detail
}  // namespace wave
